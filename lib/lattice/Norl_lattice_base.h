// Norl_lattice_base.h: Lattice<vobj>, the field.
//
// One object of type vobj per outer site of a layout, in one aligned block;
// element ss holds in lane i of its leaves the site (ss, i) of the layout.
// The layout is held by pointer, never owned, and must outlive the field.
//
// Assigning an expression (x = a*y + z, x = x*y) is one loop over outer sites:
// the whole expression is evaluated for a site, all its inputs read first, and
// the result written with streaming stores. No field-sized temporary exists
// for any sub-expression. Copying a field copies its storage.
#pragma once

#include <cstring>
#include <vector>

#include "Norl_layout.h"
#include "Norl_tensors.h"
#include "Norl_threads.h"
#include "lattice/Norl_aligned_allocator.h"

namespace Norl {

template <class vobj>
class Lattice;

namespace lattice_detail {
constexpr const char* kSource = NORL_HEADER_SOURCE("lattice/Norl_lattice_base");
// Reported as the constructor of the field type: "Norl::Lattice<T>" + function + " [vobj = T]".
constexpr AssertSite kAligned{"(((uint64_t)&_odata[0])&0xF) ==0", kSource, 131, "::Lattice(Norl::NorlBase *)"};
// Line of the report of the expression size check.
constexpr int kExpressionSizeLine = 95;
constexpr const char* kLanes =
    "Norl: a field of %s holds %d SIMD lanes, which cannot carry the %d lanes of the lattice %s (SIMD layout %s)";
constexpr const char* kOtherLayout =
    "Norl: an expression reads a field of the lattice %s that is not on the layout of its destination (lattice %s)";
constexpr const char* kMixedParity = "Norl: an expression combines sites of parity %d with sites of parity %d on the lattice %s";
}  // namespace lattice_detail

struct LatticeExpressionBase {};
template <class T> struct isLattice : std::false_type {};
template <class T> struct isLattice<Lattice<T>> : std::true_type {};
template <class T> struct isLatticeExpression : std::is_base_of<LatticeExpressionBase, T> {};
template <class T>
struct isLatticeTerm : std::integral_constant<bool, isLattice<T>::value || isLatticeExpression<T>::value> {};

template <class vobj>
struct TypeName<Lattice<vobj>> {
  static std::string name() { return templateName("Norl::Lattice", typeName<vobj>()); }
};

// The number of consecutive site objects that together fill whole 64-byte
// cache lines (1 when an object is a whole number of lines).
template <class vobj>
constexpr int streamChunkSites() {
  int line = 64, size = sizeof(vobj) % 64;
  if (size == 0) return 1;
  while (size) { int t = line % size; line = size; size = t; }  // gcd(sizeof, 64)
  return 64 / line;
}

template <class vobj>
class Lattice {
 public:
  NorlBase* _norl;
  int checkerboard;
  std::vector<vobj, alignedAllocator<vobj>> _odata;

  typedef vobj vector_object;
  typedef typename vobj::scalar_object scalar_object;

  Lattice(NorlBase* norl) : _norl(norl), _odata(norl->_outer_sites) {
    using lattice_detail::kAligned;
    NORL_ASSERT((((uint64_t)_odata.data()) & 0xF) == 0, kAligned.condition, kAligned.source, kAligned.line,
                templateName("Norl::Lattice", typeName<vobj>()) + kAligned.function + " [vobj = " + typeName<vobj>() +
                    "]");
    // Each lane of the layout needs a whole block of the type's lanes (for
    // integer masks on a 2-lane layout, two adjacent lanes); a type of fewer
    // lanes than the layout would mix sites.
    NORL_CHECK_SAYING(vobj::Nsimd() % norl->_inner_sites == 0, lattice_detail::kSource,
                      formatMessage(lattice_detail::kLanes, typeName<vobj>().c_str(), vobj::Nsimd(),
                                    norl->_inner_sites, norl->LatticeText().c_str(),
                                    extentsText(norl->_simd_layout).c_str()));
    checkerboard = 0;
  }
  Lattice(const Lattice& other) : Lattice(other._norl) { *this = other; }
  Lattice(Lattice&& other) noexcept
      : _norl(other._norl), checkerboard(other.checkerboard), _odata(std::move(other._odata)) {}

  // A field built from an expression lives on the expression's layout.
  template <class Expr, std::enable_if_t<isLatticeExpression<Expr>::value, int> = 0>
  Lattice(const Expr& expr) : Lattice(norlOf(expr)) {
    *this = expr;
  }

  Lattice& operator=(const Lattice& other) {
    if (this == &other) return *this;
    _norl = other._norl;
    checkerboard = other.checkerboard;
    _odata.resize(other._odata.size());
    // An empty field has no storage to copy from.
    threadShares(other._odata.size(), [&](int, int begin, int end) {
      if (end > begin)
        std::memcpy((void*)(_odata.data() + begin), (const void*)(other._odata.data() + begin),
                    (end - begin) * sizeof(vobj));
    });
    return *this;
  }
  Lattice& operator=(Lattice&& other) noexcept {
    _norl = other._norl;
    checkerboard = other.checkerboard;
    _odata = std::move(other._odata);
    return *this;
  }

  template <class Expr, std::enable_if_t<isLatticeExpression<Expr>::value, int> = 0>
  Lattice& operator=(const Expr& expr) {
    const int osites = norlOf(expr)->_outer_sites;
    // The destination must hold every site the expression produces; a field
    // of a smaller layout would be written past its end.
    NORL_ASSERT_SAYING(osites <= (int)_odata.size(),
                       formatMessage("Norl: expression of %d outer sites assigned to a field of %zu", osites,
                                     _odata.size()),
                       AssertSite{"osites <= (int)_odata.size()", lattice_detail::kSource,
                                  lattice_detail::kExpressionSizeLine, __PRETTY_FUNCTION__});
    checkOperands(expr);
    // When the expression reads the destination itself (x = x*y, mac), results
    // are streamed in groups that fill whole cache lines, so that no load of a
    // site finds its line half written by the streaming stores of the site
    // before; otherwise site by site.
    constexpr int chunk = streamChunkSites<vobj>();
    const bool grouped = readsField(expr, this);
    threadShares(osites, [&](int, int begin, int end) {
      const auto sites = siteReader(expr);
      vobj* const out = _odata.data();
      const int whole = grouped ? end - (end - begin) % chunk : begin;
      int ss = begin;
      for (; ss < whole; ss += chunk) {
        vobj value[chunk];
        for (int c = 0; c < chunk; c++) value[c] = sites.site(ss + c);
        for (int c = 0; c < chunk; c++) streamStoreObject(out + ss + c, value[c]);
      }
      for (; ss < end; ss++) {
        const vobj value = sites.site(ss);
        streamStoreObject(out + ss, value);
      }
    });
    return *this;
  }

  // Every field an expression reads lives on the destination's layout, and
  // all hold one parity: sites meet only with sites of their own kind.
  template <class Expr>
  void checkOperands(const Expr& expr) const {
    const NorlBase* stranger = nullptr;
    int first = -1, other = -1;
    forEachField(expr, [&](const auto& field) {
      if (field._norl != _norl) stranger = field._norl;
      if (first < 0) first = field.checkerboard;
      if (field.checkerboard != first) other = field.checkerboard;
    });
    NORL_CHECK_SAYING(stranger == nullptr, NORL_HEADER_SOURCE("lattice/Norl_lattice_base"),
                      formatMessage(lattice_detail::kOtherLayout, stranger->LatticeText().c_str(),
                                    _norl->LatticeText().c_str()));
    NORL_CHECK_SAYING(other < 0, NORL_HEADER_SOURCE("lattice/Norl_lattice_base"),
                      formatMessage(lattice_detail::kMixedParity, other, first, _norl->LatticeText().c_str()));
  }

  Lattice& operator=(const Zero&) {
    vobj zero;
    zeroit(zero);
    threadFor(_odata.size(), [&](int ss) { streamStoreObject(&_odata[ss], zero); });
    return *this;
  }
};

// Whether an expression has the given field among its operands.
template <class vobj, class Other>
inline bool readsField(const Lattice<vobj>& l, const Lattice<Other>* field) {
  return (const void*)&l == (const void*)field;
}
template <class T, class Other, std::enable_if_t<!isLatticeTerm<T>::value, int> = 0>
inline bool readsField(const T&, const Lattice<Other>*) { return false; }
template <class E, class Other, std::enable_if_t<isLatticeExpression<E>::value, int> = 0>
inline bool readsField(const E& e, const Lattice<Other>* field) {
  return readsField(e.lhs, field) || readsField(e.rhs, field);
}

// f(field) for every field among an expression's operands.
template <class vobj, class Func>
inline void forEachField(const Lattice<vobj>& l, Func&& f) { f(l); }
template <class T, class Func, std::enable_if_t<!isLatticeTerm<T>::value, int> = 0>
inline void forEachField(const T&, Func&&) {}
template <class E, class Func, std::enable_if_t<isLatticeExpression<E>::value, int> = 0>
inline void forEachField(const E& e, Func&& f) {
  forEachField(e.lhs, f);
  forEachField(e.rhs, f);
}

// The layout of an expression: that of its first field.
template <class vobj>
inline NorlBase* norlOf(const Lattice<vobj>& l) { return l._norl; }
template <class T, std::enable_if_t<!isLatticeTerm<T>::value, int> = 0>
inline NorlBase* norlOf(const T&) { return nullptr; }
template <class E, std::enable_if_t<isLatticeExpression<E>::value, int> = 0>
inline NorlBase* norlOf(const E& e) {
  NorlBase* norl = norlOf(e.lhs);
  return norl ? norl : norlOf(e.rhs);
}

}  // namespace Norl
