#pragma once
// The operation ids one conversation with the model has been shown: every id a listing printed as
// an operation line or as an application's opener, and "none". A plan may name only these, and
// they are the `enum` of the plan's operation field. Kept in byte order, as the std::set that plan
// reading takes.
#include <set>
#include <string>
#include <string_view>

namespace pelto::agent::tools {

class ShownIds {
 public:
  ShownIds();  // holds "none" alone

  void record(std::string id) { ids_.insert(std::move(id)); }
  bool contains(std::string_view id) const { return ids_.contains(std::string(id)); }
  const std::set<std::string>& ids() const { return ids_; }

 private:
  std::set<std::string> ids_;
};

}  // namespace pelto::agent::tools
