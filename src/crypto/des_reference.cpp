// The bit-array DES procedure: every step works on arrays of bool, one element per bit. It is
// slow and kept as the definition of the cipher; Des_Go uses the fast path of des_fast.cpp, which
// must give the same bytes.
#include "crypto/des_reference.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include <hostkit/crypto.h>

using Encrypt::CDesEncrypt;

namespace hostkit::crypto {
namespace {

// Bit n of a bit array lives in byte n / 8: least significant bit first in the library's form,
// most significant bit first in the published one.
void byte_to_bit(bool *out, const char *in, int bits, DesForm form) {
  for (int i = 0; i < bits; ++i) {
    int shift = form == DesForm::kLibrary ? (i & 7) : 7 - (i & 7);
    out[i] = (static_cast<unsigned char>(in[i >> 3]) >> shift) & 1;
  }
}

void bit_to_byte(char *out, const bool *in, int bits, DesForm form) {
  std::memset(out, 0, static_cast<std::size_t>(bits >> 3));
  for (int i = 0; i < bits; ++i) {
    int shift = form == DesForm::kLibrary ? (i & 7) : 7 - (i & 7);
    out[i >> 3] = static_cast<char>(static_cast<unsigned char>(out[i >> 3]) | (in[i] ? 1u << shift : 0u));
  }
}

void s_func(bool out[32], const bool in[48], DesForm form) {
  for (int j = 0; j < 8; ++j, in += 6, out += 4) {
    int row = (in[0] << 1) + in[5];
    int col = (in[1] << 3) + (in[2] << 2) + (in[3] << 1) + in[4];
    int v = CDesEncrypt::S_Box[j][row][col];
    for (int k = 0; k < 4; ++k) out[k] = (v >> (form == DesForm::kLibrary ? k : 3 - k)) & 1;
  }
}

void f_func(bool in[32], const bool ki[48], DesForm form) {
  bool mr[48];
  CDesEncrypt::Transform(mr, in, CDesEncrypt::E_Table, 48);
  CDesEncrypt::Xor(mr, ki, 48);
  s_func(in, mr, form);
  CDesEncrypt::Transform(in, in, CDesEncrypt::P_Table, 32);
}

thread_local DesKeyState thread_key_state{};

}  // namespace

void des_reference_subkeys(DesSchedule &schedule, const char key[8], DesForm form) {
  bool k[64];
  bool *kl = k, *kr = k + 28;
  byte_to_bit(k, key, 64, form);
  CDesEncrypt::Transform(k, k, CDesEncrypt::PC1_Table, 56);
  for (int i = 0; i < 16; ++i) {
    CDesEncrypt::RotateL(kl, 28, CDesEncrypt::LOOP_Table[i]);
    CDesEncrypt::RotateL(kr, 28, CDesEncrypt::LOOP_Table[i]);
    CDesEncrypt::Transform(schedule[i], k, CDesEncrypt::PC2_Table, 48);
  }
}

void des_reference_block(char out[8], const char in[8], const DesSchedule &schedule, bool decrypt, DesForm form) {
  bool m[64], saved[32];
  bool *li = m, *ri = m + 32;
  byte_to_bit(m, in, 64, form);
  CDesEncrypt::Transform(m, m, CDesEncrypt::IP_Table, 64);
  // The library's decryption runs the rounds on the halves in mirror order. In the published form
  // the halves are exchanged once: after the rounds when encrypting, before them when decrypting,
  // which is the same as the published decryption with the round keys in reverse order.
  if (decrypt && form == DesForm::kPublished) std::swap_ranges(li, ri, ri);
  if (!decrypt) {
    for (int i = 0; i < 16; ++i) {
      std::memcpy(saved, ri, 32);
      f_func(ri, schedule[i], form);
      CDesEncrypt::Xor(ri, li, 32);
      std::memcpy(li, saved, 32);
    }
  } else {
    for (int i = 15; i >= 0; --i) {
      std::memcpy(saved, li, 32);
      f_func(li, schedule[i], form);
      CDesEncrypt::Xor(li, ri, 32);
      std::memcpy(ri, saved, 32);
    }
  }
  if (!decrypt && form == DesForm::kPublished) std::swap_ranges(li, ri, ri);
  CDesEncrypt::Transform(m, m, CDesEncrypt::IPR_Table, 64);
  bit_to_byte(out, m, 64, form);
}

void des_reference_set_key(DesKeyState &state, const char *key, int key_length, DesForm form) {
  std::memset(state.key, 0, sizeof state.key);
  // A negative length is taken as 0 (an all-zero key); a null key likewise.
  int copied = key == nullptr || key_length < 0 ? 0 : (key_length > 16 ? 16 : key_length);
  if (copied > 0) std::memcpy(state.key, key, static_cast<std::size_t>(copied));
  des_reference_subkeys(state.first, state.key, form);
  state.triple = key != nullptr && key_length > 8;
  if (state.triple) des_reference_subkeys(state.second, state.key + 8, form);
}

const DesKeyState &des_thread_key_state() { return thread_key_state; }

int des_reference_go(char *out, const char *in, long length, const char *key, int key_length, bool decrypt,
                     DesForm form) {
  if (out == nullptr || in == nullptr || key == nullptr) return 0;
  // A length that cannot be rounded up to 8 within a long (or is not positive) is refused before
  // the rounding, which would overflow.
  if (length <= 0 || length > LONG_MAX - 7) return 0;
  long rounded = (length + 7) & ~7L;
  DesKeyState state;
  des_reference_set_key(state, key, key_length, form);
  for (long i = 0; i < rounded; i += 8) {
    char block[8];
    std::memcpy(block, in + i, 8);
    des_reference_block(block, block, state.first, decrypt, form);
    if (state.triple) {
      des_reference_block(block, block, state.second, !decrypt, form);
      des_reference_block(block, block, state.first, decrypt, form);
    }
    std::memcpy(out + i, block, 8);
  }
  return 1;
}

}  // namespace hostkit::crypto

namespace Encrypt {

using hostkit::crypto::DesForm;

void CDesEncrypt::SetKey(const char *Key, int len) {
  hostkit::crypto::des_reference_set_key(hostkit::crypto::thread_key_state, Key, len, DesForm::kLibrary);
}

void CDesEncrypt::DES(char Out[8], char In[8], const PSubKey pSubKey, bool Type) {
  hostkit::crypto::des_reference_block(Out, In, *pSubKey, Type, DesForm::kLibrary);
}

void CDesEncrypt::SetSubKey(PSubKey pSubKey, const char Key[8]) {
  hostkit::crypto::des_reference_subkeys(*pSubKey, Key, DesForm::kLibrary);
}

void CDesEncrypt::F_func(bool In[32], const bool Ki[48]) { hostkit::crypto::f_func(In, Ki, DesForm::kLibrary); }

void CDesEncrypt::S_func(bool Out[32], const bool In[48]) { hostkit::crypto::s_func(Out, In, DesForm::kLibrary); }

void CDesEncrypt::Transform(bool *Out, bool *In, const char *Table, int len) {
  if (len <= 0) return;
  // Built in a scratch array first, so Out may be In.
  bool scratch[256];
  std::unique_ptr<bool[]> large;
  bool *tmp = scratch;
  if (len > 256) {
    large.reset(new bool[static_cast<std::size_t>(len)]);
    tmp = large.get();
  }
  for (int i = 0; i < len; ++i) tmp[i] = In[Table[i] - 1];
  std::memcpy(Out, tmp, static_cast<std::size_t>(len));
}

void CDesEncrypt::Xor(bool *InA, const bool *InB, int len) {
  for (int i = 0; i < len; ++i) InA[i] = InA[i] ^ InB[i];
}

void CDesEncrypt::RotateL(bool *In, int len, int loop) {
  if (len <= 0) return;
  loop %= len;
  if (loop < 0) loop += len;
  std::rotate(In, In + loop, In + len);
}

void CDesEncrypt::ByteToBit(bool *Out, const char *In, int bits) {
  hostkit::crypto::byte_to_bit(Out, In, bits, DesForm::kLibrary);
}

void CDesEncrypt::BitToByte(char *Out, const bool *In, int bits) {
  hostkit::crypto::bit_to_byte(Out, In, bits, DesForm::kLibrary);
}

}  // namespace Encrypt
