#pragma once
// The bit-array DES procedure behind the public members of Encrypt::CDesEncrypt, with an internal
// switch to the published DES form (most significant bit first inside bytes and S-box values,
// halves exchanged before the final permutation). The published form exists only so that the
// tables, the key schedule and the round order can be checked against published DES results.
namespace hostkit::crypto {

enum class DesForm { kLibrary, kPublished };

using DesSchedule = bool[16][48];

void des_reference_subkeys(DesSchedule &schedule, const char key[8], DesForm form);
void des_reference_block(char out[8], const char in[8], const DesSchedule &schedule, bool decrypt, DesForm form);

// The key state that CDesEncrypt::SetKey builds for the calling thread.
struct DesKeyState {
  char key[16];
  DesSchedule first;
  DesSchedule second;
  bool triple;
};
const DesKeyState &des_thread_key_state();
void des_reference_set_key(DesKeyState &state, const char *key, int key_length, DesForm form);

// Des_Go done entirely with the bit-array procedure, block by block; the fast path must give
// exactly its results.
int des_reference_go(char *out, const char *in, long length, const char *key, int key_length, bool decrypt,
                     DesForm form = DesForm::kLibrary);

}  // namespace hostkit::crypto
