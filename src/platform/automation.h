// Late-bound automation of the office applications.
//
// The converters drive Word, Excel and PowerPoint through a small object
// model: application objects made by ProgID, properties read and written by
// name, methods called by name with positional arguments first and then
// named arguments, and collections walked in their own order. What answers
// these calls is a backend: by default LibreOffice running headless (see
// automation_libreoffice.h); tests install a scripted one.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace brevant::automation {

// An error reported by the automation layer or by the application; what()
// is the text the application gave.
class AutomationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The application's process ended (or was stopped because it no longer
// answered) while it worked for the caller; what() says so and whether it
// could be started again for the calls that follow. The objects obtained
// before are gone with it.
class ApplicationEndedError : public AutomationError {
 public:
  using AutomationError::AutomationError;
};

struct Value;
class ObjectImpl;

using NamedArgs = std::vector<std::pair<std::string, Value>>;

// A reference to an automation object (shared; the object goes away when
// the last reference is released).
class Object {
 public:
  Object() = default;
  explicit Object(std::shared_ptr<ObjectImpl> impl) : impl_(std::move(impl)) {}

  explicit operator bool() const { return impl_ != nullptr; }

  // Reads a property.
  Value get(const std::string& name) const;
  // Writes a property.
  void put(const std::string& name, const Value& value) const;
  // Calls a method: positional arguments, then named ones.
  Value call(const std::string& name, const std::vector<Value>& args = {},
             const NamedArgs& named = {}) const;
  // The members of a collection in the collection's own order.
  std::vector<Object> items() const;
  // Drops this reference.
  void release() { impl_.reset(); }

 private:
  ObjectImpl& impl() const;
  std::shared_ptr<ObjectImpl> impl_;
};

// An automation value: nothing, a flag, a whole number, a real, a text or
// an object.
struct Value {
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Object> v;

  Value() = default;
  Value(bool b) : v(b) {}
  Value(int i) : v(std::int64_t{i}) {}
  Value(std::int64_t i) : v(i) {}
  Value(double d) : v(d) {}
  Value(const char* s) : v(std::string(s)) {}
  Value(std::string s) : v(std::move(s)) {}
  Value(Object o) : v(std::move(o)) {}

  bool is_empty() const { return v.index() == 0; }
  // Typed access; a value of another kind throws AutomationError.
  bool as_bool() const;
  std::int64_t as_int() const;
  const std::string& as_string() const;
  Object as_object() const;
  // A short readable form ("false", "17", "/a/b.pdf", "<object>").
  std::string describe() const;
};

// What a backend implements for each object it hands out.
class ObjectImpl {
 public:
  virtual ~ObjectImpl() = default;
  virtual Value get(const std::string& name) = 0;
  virtual void put(const std::string& name, const Value& value) = 0;
  virtual Value call(const std::string& name, const std::vector<Value>& args,
                     const NamedArgs& named) = 0;
  // Collections override this; other objects are not collections.
  virtual std::vector<Object> items();
};

// The runtime that makes application objects.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void co_initialize() = 0;
  virtual void co_uninitialize() = 0;
  // A new application object for "Word.Application", "Excel.Application"
  // or "PowerPoint.Application".
  virtual Object create(const std::string& progid) = 0;
};

// The calls the converters make, answered by the backend in force.
void co_initialize();
void co_uninitialize();
Object create_object(const std::string& progid);

// The backend in force; the LibreOffice backend unless one was installed.
Backend& backend();
// Installs `b` (nullptr: back to the default); returns the previous one
// (nullptr when that was the default).
std::shared_ptr<Backend> set_backend(std::shared_ptr<Backend> b);

}  // namespace brevant::automation
