// Norl_type_name.h: type names spelled as the compiler prints them in a
// function signature ("Norl::iScalar<Norl::iMatrix<Norl::vComplexF, 3> >"),
// for assertion reports of template functions. Each name is a string put
// together when a report asks for it, from one specialisation per type.
#pragma once

#include <complex>
#include <cstdint>
#include <string>

namespace Norl {

template <class T>
struct TypeName;  // specialised next to every type that appears in a report

#define NORL_TYPE_NAME(type, text) \
  template <>                      \
  struct TypeName<type> {          \
    static std::string name() { return text; } \
  }

NORL_TYPE_NAME(float, "float");
NORL_TYPE_NAME(double, "double");
NORL_TYPE_NAME(int, "int");
NORL_TYPE_NAME(uint32_t, "unsigned int");
NORL_TYPE_NAME(std::complex<float>, "std::complex<float>");
NORL_TYPE_NAME(std::complex<double>, "std::complex<double>");

// "Outer<" + arguments + ">", with the blank that separates two closing
// brackets.
inline std::string templateName(const std::string& outer, const std::string& arguments) {
  return outer + "<" + arguments + (arguments.back() == '>' ? " >" : ">");
}

template <class T>
std::string typeName() {
  return TypeName<T>::name();
}

}  // namespace Norl
