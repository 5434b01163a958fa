// An api object that counts its destructions, for the tests of reference counting.
#pragma once

#include "api/object.h"

namespace jov {
namespace api {

class Counted : public Object {
 public:
  explicit Counted(int* deaths) : deaths_(deaths) {}
  ~Counted() override { ++*deaths_; }

 private:
  int* deaths_;
};

}  // namespace api
}  // namespace jov
