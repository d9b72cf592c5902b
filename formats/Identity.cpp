#include "formats/Identity.h"

std::string LocalAddress;
std::string LocalServerId;

std::string ComposeServerId(std::string_view address, std::string_view computerName) {
  std::string id(address);
  id += '/';
  id += computerName;
  return id;
}
