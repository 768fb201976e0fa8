// The CMD5OpJet class: RFC 1321 digests as 16 raw bytes; MD5Final leaves the object ready for the
// next message.
#include <cstring>

#include <hostkit/crypto.h>

#include "crypto/md5_core.h"

// Wraps the shared MD5 routines in an object that carries one message's state, bit count and
// pending bytes between calls, so MD5Update can take a message in pieces and the constructor
// leaves nothing else to call first.
CMD5OpJet::CMD5OpJet() { MD5Init(); }

void CMD5OpJet::MD5Init() {
  count[0] = count[1] = 0;
  std::memcpy(state, hostkit::crypto::kMd5Init, sizeof state);
  std::memset(buffer, 0, sizeof buffer);
  std::memset(PADDING, 0, sizeof PADDING);
  PADDING[0] = 0x80;
}

void CMD5OpJet::MD5Update(unsigned char *input, unsigned int inputLen) {
  if (input == nullptr) return;
  hostkit::crypto::md5_update(state, count, buffer, input, inputLen);
}

void CMD5OpJet::MD5Final(unsigned char *const digest) {
  hostkit::crypto::md5_final(state, count, buffer, digest);
  // md5_final leaves the state cleared rather than at the MD5 starting values, so the next message
  // needs this reset.
  MD5Init();
}

void CMD5OpJet::GetMD5Code(unsigned char *buffer, unsigned int len, unsigned char *const digest) {
  CMD5OpJet m;
  GetMD5Code(&m, buffer, len, digest);
}

// Bytes fed to md5 earlier count as the front of this message. A null md5 leaves digest unwritten.
void CMD5OpJet::GetMD5Code(CMD5OpJet *md5, unsigned char *buffer, unsigned int len, unsigned char *const digest) {
  if (md5 == nullptr) return;
  md5->MD5Update(buffer, len);
  md5->MD5Final(digest);
}
