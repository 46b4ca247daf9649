#ifdef BREVANT_HAVE_UNO
#include "platform/automation_uno_bridge.h"

#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <cppuhelper/exc_hlp.hxx>
#include <osl/file.hxx>

#include "platform/automation.h"
#include "platform/automation_libreoffice.h"

namespace brevant::automation::uno {

std::string to_utf8(const rtl::OUString& s) {
  return rtl::OUStringToOString(s, RTL_TEXTENCODING_UTF8).getStr();
}

rtl::OUString to_ou(const std::string& s) {
  return rtl::OStringToOUString(rtl::OString(s.c_str(), s.size()), RTL_TEXTENCODING_UTF8);
}

std::string caught_text() {
  css::uno::Any a = cppu::getCaughtException();
  const auto* e = static_cast<const css::uno::Exception*>(a.getValue());
  std::string msg = office_message(e ? to_utf8(e->Message) : std::string());
  if (msg.empty()) msg = to_utf8(a.getValueTypeName());
  return msg;
}

rtl::OUString file_url(const std::string& path) {
  rtl::OUString url;
  if (osl::FileBase::getFileURLFromSystemPath(to_ou(path), url) != osl::FileBase::E_None)
    throw AutomationError("not a usable file path: " + path);
  return url;
}

css::uno::Sequence<css::beans::PropertyValue> props(
    std::initializer_list<css::beans::PropertyValue> list) {
  return css::uno::Sequence<css::beans::PropertyValue>(list.begin(),
                                                        static_cast<sal_Int32>(list.size()));
}

css::beans::PropertyValue prop(const char* name, const css::uno::Any& value) {
  css::beans::PropertyValue p;
  p.Name = rtl::OUString::createFromAscii(name);
  p.Value = value;
  return p;
}

bool connection_lost(const css::lang::DisposedException& e) {
  try {
    return Reference<css::bridge::XBridge>(e.Context, UNO_QUERY).is();
  } catch (...) {
    return true;  // even the question could not be asked
  }
}

}  // namespace brevant::automation::uno

#endif  // BREVANT_HAVE_UNO
