/*
 * Keeps a second process with the same service name from running by binding an abstract unix
 * socket named from the service name; the open descriptor is the guard.
 */
#include "host/linux/SingleInstance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kPrefix = "tarvik-server/";
// sun_path holds 108 bytes, the first of which is the NUL of the abstract
// namespace.
constexpr std::size_t kMaxAddress = sizeof(sockaddr_un{}.sun_path) - 1;

std::uint64_t Fnv1a64(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

std::string InstanceAddress(const std::string& serviceName) {
  std::string address = kPrefix + serviceName;
  // A name that is too long keeps its head and gets a digest. For 200 characters the digest "#<16
  // hex digits>-200" takes 21 bytes, leaving 72 characters of the name in a 107-byte address.
  if (address.size() <= kMaxAddress) return address;
  char digest[40];
  std::snprintf(digest, sizeof digest, "#%016llx-%zu", static_cast<unsigned long long>(Fnv1a64(serviceName)),
                serviceName.size());
  return kPrefix + serviceName.substr(0, kMaxAddress - std::strlen(kPrefix) - std::strlen(digest)) + digest;
}

bool TakeInstanceName(const std::string& serviceName) {
  const std::string address = InstanceAddress(serviceName);
  sockaddr_un socketAddress{};
  socketAddress.sun_family = AF_UNIX;
  // sun_path starts zeroed, so its first byte stays NUL and the name lands in the abstract
  // namespace. The length counts no trailing NUL.
  std::memcpy(socketAddress.sun_path + 1, address.data(), address.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size());

  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) != 0) {
    close(fd);
    return false;
  }
  return true;  // fd stays open, and the name taken, until the process ends
}
