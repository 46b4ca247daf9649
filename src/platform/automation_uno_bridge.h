// Calls across the UNO bridge to the office: texts, file URLs, property
// lists, and the errors the office reports. Used by the LibreOffice backend
// only (automation_uno*.cpp).
#pragma once
#ifdef BREVANT_HAVE_UNO

#include <initializer_list>
#include <string>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>
#include <rtl/ustring.hxx>

namespace brevant::automation::uno {

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

std::string to_utf8(const rtl::OUString& s);
rtl::OUString to_ou(const std::string& s);

// The text of the UNO exception being handled: its message as a user reads
// it (office_message), else its type.
std::string caught_text();

// The file URL of a path; AutomationError when it has none.
rtl::OUString file_url(const std::string& path);

css::uno::Sequence<css::beans::PropertyValue> props(
    std::initializer_list<css::beans::PropertyValue> list);
css::beans::PropertyValue prop(const char* name, const css::uno::Any& value);

// The value of the property `name` in `seq` (T's default when missing).
template <class T>
T prop_value(const css::uno::Sequence<css::beans::PropertyValue>& seq, const char* name) {
  T value{};
  for (const auto& p : seq)
    if (p.Name.equalsAscii(name)) p.Value >>= value;
  return value;
}

// True when the error says that the connection to the office is gone (the
// bridge itself reports that it was disposed).
bool connection_lost(const css::lang::DisposedException& e);

}  // namespace brevant::automation::uno

#endif  // BREVANT_HAVE_UNO
