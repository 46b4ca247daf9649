/*
 * Passes the converters' late-bound calls on to whichever backend is in force, and checks the kind
 * of each value that is read back. Calls on an object go through its shared implementation, while
 * new objects come from the installed backend or, without one, from a LibreOffice backend made on
 * first use.
 */
#include "platform/automation.h"

#include <cstdio>

#include "platform/automation_libreoffice.h"

namespace brevant::automation {

// The forwarding methods all come through here, so an empty or released reference throws instead
// of dereferencing null.
ObjectImpl& Object::impl() const {
  if (!impl_) throw AutomationError("the automation object has been released");
  return *impl_;
}

Value Object::get(const std::string& name) const { return impl().get(name); }

void Object::put(const std::string& name, const Value& value) const { impl().put(name, value); }

Value Object::call(const std::string& name, const std::vector<Value>& args,
                   const NamedArgs& named) const {
  return impl().call(name, args, named);
}

std::vector<Object> Object::items() const { return impl().items(); }

std::vector<Object> ObjectImpl::items() { throw AutomationError("the object is not a collection"); }

bool Value::as_bool() const {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  throw AutomationError("type mismatch: a flag was expected, got " + describe());
}

std::int64_t Value::as_int() const {
  // Nothing is converted: a Value made from 2.0 holds a double and throws here.
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  throw AutomationError("type mismatch: a whole number was expected, got " + describe());
}

const std::string& Value::as_string() const {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  throw AutomationError("type mismatch: a text was expected, got " + describe());
}

Object Value::as_object() const {
  if (auto* o = std::get_if<Object>(&v)) return *o;
  throw AutomationError("type mismatch: an object was expected, got " + describe());
}

std::string Value::describe() const {
  // The case numbers are positions in the variant declared in the header; reordering its
  // alternatives means renumbering these.
  switch (v.index()) {
    case 0: return "<empty>";
    case 1: return std::get<bool>(v) ? "true" : "false";
    case 2: return std::to_string(std::get<std::int64_t>(v));
    case 3: {
      char buf[64];
      // "%g" keeps six significant digits, so 1234567.0 reads "1.23457e+06".
      std::snprintf(buf, sizeof buf, "%g", std::get<double>(v));
      return buf;
    }
    case 4: return std::get<std::string>(v);
    default: return "<object>";
  }
}

namespace {
std::shared_ptr<Backend>& installed() {
  static std::shared_ptr<Backend> b;
  return b;
}
std::shared_ptr<Backend>& default_backend() {
  static std::shared_ptr<Backend> b;
  return b;
}
}  // namespace

Backend& backend() {
  // Kept apart from the default, so removing an installed backend brings back the same default
  // object, if one was already made.
  if (installed()) return *installed();
  if (!default_backend()) default_backend() = make_libreoffice_backend();
  return *default_backend();
}

std::shared_ptr<Backend> set_backend(std::shared_ptr<Backend> b) {
  // The caller receives the old backend's ownership; dropping the last reference destroys it,
  // along with what backend() referred to.
  return std::exchange(installed(), std::move(b));
}

void co_initialize() { backend().co_initialize(); }
void co_uninitialize() { backend().co_uninitialize(); }
Object create_object(const std::string& progid) { return backend().create(progid); }

}  // namespace brevant::automation
