// Norl_extract.h: lane extraction and merging.
//
// A packed object is W SIMD words in storage order; its scalar_object is W
// lane values in the same order. Lane i of word w is value w of per-lane
// object i.
//   1 extract(vec, list)            list resized to Nsimd
//   2 merge(vec, list)              list must hold Nsimd entries
//   3 extract(vec, pointers, off)   lane i to element off of array i
//   4 merge(vec, pointers, off)     lane i from element off of array i
// One lane, without touching the others:
//   insertLane(vec, value, lane)    value becomes lane `lane` of vec
//   extractLane(vec, value, lane)   value := lane `lane` of vec
// Single SIMD leaves with fewer entries n than lanes (an integer leaf on a
// 2-lane layout), with s = Nsimd / n:
//   5 merge(leaf, list)             entry i fills lanes i*s .. i*s+s-1
//   6 extract(leaf, list)           entry i := lane i*s+s-1 (list not resized)
#pragma once

#include <vector>

#include "Norl_tensors.h"

namespace Norl {

namespace extract_detail {
constexpr const char* kSource = NORL_HEADER_SOURCE("Norl_extract");
constexpr const char* kListLength = "extracted.size()==Nsimd";
constexpr AssertSite kMergeList{kListLength, kSource, 61,
                                "void Norl::merge(vobj &, std::vector<typename vobj::scalar_object> &)"};
constexpr AssertSite kExtractPointers{
    kListLength, kSource, 74, "void Norl::extract(const vobj &, std::vector<typename vobj::scalar_object *> &, int)"};
constexpr AssertSite kMergePointers{kListLength, kSource, 87,
                                    "void Norl::merge(vobj &, std::vector<typename vobj::scalar_object *> &, int)"};

inline std::string vobjBracket(const std::string& type) { return "[vobj = " + type + "]"; }

// Copies between the words of vec and the per-lane values at the addresses.
template <class vobj, bool toLanes>
inline void copyLanes(vobj& vec, typename vobj::scalar_type* const* lanes) {
  typedef typename vobj::scalar_type scalar_type;
  typedef typename vobj::vector_type vector_type;
  constexpr int Nsimd = vobj::Nsimd();
  constexpr int words = sizeof(vobj) / sizeof(vector_type);
  scalar_type* packed = reinterpret_cast<scalar_type*>(&vec);
  for (int w = 0; w < words; w++)
    for (int i = 0; i < Nsimd; i++) {
      if (toLanes)
        lanes[i][w] = packed[w * Nsimd + i];
      else
        packed[w * Nsimd + i] = lanes[i][w];
    }
}
}  // namespace extract_detail

template <class vobj, std::enable_if_t<!isSimd<vobj>::value, int> = 0>
inline void extract(const vobj& vec, std::vector<typename vobj::scalar_object>& extracted) {
  typedef typename vobj::scalar_type scalar_type;
  constexpr int Nsimd = vobj::Nsimd();
  extracted.resize(Nsimd);
  scalar_type* lanes[Nsimd];
  for (int i = 0; i < Nsimd; i++) lanes[i] = reinterpret_cast<scalar_type*>(&extracted[i]);
  extract_detail::copyLanes<vobj, true>(const_cast<vobj&>(vec), lanes);
}

template <class vobj, std::enable_if_t<!isSimd<vobj>::value, int> = 0>
inline void merge(vobj& vec, std::vector<typename vobj::scalar_object>& extracted) {
  typedef typename vobj::scalar_type scalar_type;
  constexpr int Nsimd = vobj::Nsimd();
  NORL_ASSERT(extracted.size() == Nsimd, extract_detail::kMergeList, extract_detail::vobjBracket(typeName<vobj>()));
  scalar_type* lanes[Nsimd];
  for (int i = 0; i < Nsimd; i++) lanes[i] = reinterpret_cast<scalar_type*>(&extracted[i]);
  extract_detail::copyLanes<vobj, false>(vec, lanes);
}

template <class vobj>
inline void extract(const vobj& vec, std::vector<typename vobj::scalar_object*>& extracted, int offset) {
  typedef typename vobj::scalar_type scalar_type;
  constexpr int Nsimd = vobj::Nsimd();
  NORL_ASSERT(extracted.size() == Nsimd, extract_detail::kExtractPointers, extract_detail::vobjBracket(typeName<vobj>()));
  scalar_type* lanes[Nsimd];
  for (int i = 0; i < Nsimd; i++) lanes[i] = reinterpret_cast<scalar_type*>(&extracted[i][offset]);
  extract_detail::copyLanes<vobj, true>(const_cast<vobj&>(vec), lanes);
}

template <class vobj>
inline void merge(vobj& vec, std::vector<typename vobj::scalar_object*>& extracted, int offset) {
  typedef typename vobj::scalar_type scalar_type;
  constexpr int Nsimd = vobj::Nsimd();
  NORL_ASSERT(extracted.size() == Nsimd, extract_detail::kMergePointers, extract_detail::vobjBracket(typeName<vobj>()));
  scalar_type* lanes[Nsimd];
  for (int i = 0; i < Nsimd; i++) lanes[i] = reinterpret_cast<scalar_type*>(&extracted[i][offset]);
  extract_detail::copyLanes<vobj, false>(vec, lanes);
}

template <class vobj, class sobj>
inline void insertLane(vobj& vec, const sobj& value, int lane) {
  typedef typename vobj::scalar_type scalar_type;
  constexpr int Nsimd = vobj::Nsimd();
  constexpr int words = sizeof(sobj) / sizeof(scalar_type);
  scalar_type* packed = reinterpret_cast<scalar_type*>(&vec);
  const scalar_type* in = reinterpret_cast<const scalar_type*>(&value);
  for (int w = 0; w < words; w++) packed[w * Nsimd + lane] = in[w];
}

template <class vobj, class sobj>
inline void extractLane(const vobj& vec, sobj& value, int lane) {
  typedef typename vobj::scalar_type scalar_type;
  constexpr int Nsimd = vobj::Nsimd();
  constexpr int words = sizeof(sobj) / sizeof(scalar_type);
  const scalar_type* packed = reinterpret_cast<const scalar_type*>(&vec);
  scalar_type* out = reinterpret_cast<scalar_type*>(&value);
  for (int w = 0; w < words; w++) out[w] = packed[w * Nsimd + lane];
}

template <class vsimd, std::enable_if_t<isSimd<vsimd>::value, int> = 0>
inline void merge(vsimd& vec, std::vector<typename vsimd::scalar_type>& extracted) {
  typedef typename vsimd::scalar_type scalar_type;
  const int n = extracted.size();
  if (n == 0) return;
  const int s = vsimd::Nsimd() / n;
  scalar_type* packed = reinterpret_cast<scalar_type*>(&vec);
  for (int i = 0; i < n; i++)
    for (int ii = 0; ii < s; ii++) packed[i * s + ii] = extracted[i];
}

template <class vsimd, std::enable_if_t<isSimd<vsimd>::value, int> = 0>
inline void extract(const vsimd& vec, std::vector<typename vsimd::scalar_type>& extracted) {
  typedef typename vsimd::scalar_type scalar_type;
  const int n = extracted.size();
  if (n == 0) return;
  const int s = vsimd::Nsimd() / n;
  const scalar_type* packed = reinterpret_cast<const scalar_type*>(&vec);
  for (int i = 0; i < n; i++)
    for (int ii = 0; ii < s; ii++) extracted[i] = packed[i * s + ii];
}

}  // namespace Norl
