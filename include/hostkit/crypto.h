#pragma once
// Cipher, digests and buffer protection: Encrypt::CDesEncrypt (DES and two-key triple DES in the
// library's own bit order), the MD5 classes md5 and CMD5OpJet, and CPubFuncSecurity (XOR masks,
// DES buffers and buffers sealed with their MD5 digest).
#include <hostkit/compat.h>

namespace Encrypt {

// A round-key schedule: 16 round keys of 48 bits, one bool per bit.
using PSubKey = bool (*)[16][48];

// DES over 8-byte blocks in electronic-codebook order. Keys of up to 8 bytes select single DES,
// keys of 9 to 16 bytes two-key triple DES (E K1, D K2, E K1); longer keys are cut to 16 bytes.
// Bits are numbered least significant first inside each byte, S-box values are unpacked least
// significant bit first and the halves are not exchanged before the final permutation, so the
// output is not that of published DES; stored files depend on exactly this form.
//
// The bit-array members are the reference procedure and may be called with schedules of the
// caller's own. Des_Go gives exactly their results through a fast path and keeps all of its
// state per call, so concurrent calls are safe. SetKey keeps the key state of the calling thread.
class HOSTKIT_API CDesEncrypt {
 public:
  CDesEncrypt() {}
  ~CDesEncrypt() {}
  CDesEncrypt &operator=(const CDesEncrypt &) { return *this; }

  // Encrypts (direction false) or decrypts (true) length bytes rounded up to a multiple of 8;
  // both buffers must hold the rounded length and may be the same. 1 on success, 0 when a pointer
  // is null or the rounded length is not positive.
  static int Des_Go(char *Out, char *In, long datalen, const char *Key, int keylen, bool Type = false);

  // Builds the calling thread's key state: the 16-byte key buffer, the first schedule and, for
  // keys longer than 8 bytes, the second schedule and the triple-mode flag.
  static void SetKey(const char *Key, int len);

  static void DES(char Out[8], char In[8], const PSubKey pSubKey, bool Type);
  static void SetSubKey(PSubKey pSubKey, const char Key[8]);
  static void F_func(bool In[32], const bool Ki[48]);
  static void S_func(bool Out[32], const bool In[48]);
  static void Transform(bool *Out, bool *In, const char *Table, int len);
  static void Xor(bool *InA, const bool *InB, int len);
  static void RotateL(bool *In, int len, int loop);
  static void ByteToBit(bool *Out, const char *In, int bits);
  static void BitToByte(char *Out, const bool *In, int bits);

  // The published DES tables (1-based bit positions), and the left-rotation schedule.
  static constexpr char IP_Table[64] = {
      58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
      62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
      57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
      61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
  static constexpr char IPR_Table[64] = {
      40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
      38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
      36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
      34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
  static constexpr char E_Table[48] = {
      32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
      12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
      22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
  static constexpr char P_Table[32] = {
      16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
      2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
  static constexpr char PC1_Table[56] = {
      57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
      10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
      63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
      14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
  static constexpr char PC2_Table[48] = {
      14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
      23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
      41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
      44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
  static constexpr char LOOP_Table[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
  static constexpr char S_Box[8][4][16] = {
      {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
       {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
       {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
       {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
      {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
       {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
       {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
       {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
      {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
       {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
       {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
       {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
      {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
       {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
       {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
       {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
      {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
       {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
       {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
       {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
      {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
       {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
       {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
       {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
      {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
       {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
       {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
       {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
      {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
       {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
       {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
       {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};
};

}  // namespace Encrypt

// MD5 (RFC 1321) with the digest as lowercase hexadecimal text. After Finalize the state is
// cleared: call Init before digesting another message with the same object.
class HOSTKIT_API md5 {
 public:
  md5();
  void Init();
  void Update(unsigned char *input, unsigned int input_length);
  void Finalize();
  unsigned char *Digest();

  // Writes 32 lowercase hex digits and a terminating zero (33 bytes).
  static void PrintMD5(unsigned char *const md5Digest, char *output);
  static void MD5String(char *szString, char *output);
  static void MD5Buffer(unsigned char *buffer, unsigned int len, char *output);
  // Leaves output untouched when the file cannot be opened.
  static void MD5File(char *szFilename, char *output);
  // The digest text of a file, empty when it cannot be opened. The text lives in a buffer of the
  // calling thread that the next call reuses.
  static wchar_t *GetFileMD5(const wchar_t *szFilename);

 private:
  ULONG state[4];
  ULONG count[2];
  unsigned char buffer[64];
  unsigned char digest[16];
};

// MD5 (RFC 1321) with the raw 16-byte digest. MD5Final leaves the object initialised again, ready
// for the next message.
class HOSTKIT_API CMD5OpJet {
 public:
  CMD5OpJet();
  void MD5Update(unsigned char *input, unsigned int inputLen);
  void MD5Final(unsigned char *const digest);

  static void GetMD5Code(unsigned char *buffer, unsigned int len, unsigned char *const digest);
  // Digests buffer with the given object (which is initialised again afterwards); a null object
  // does nothing.
  static void GetMD5Code(CMD5OpJet *md5, unsigned char *buffer, unsigned int len, unsigned char *const digest);

 private:
  void MD5Init();

  ULONG state[4];
  ULONG count[2];
  unsigned char buffer[64];
  unsigned char PADDING[64];
};

// Buffer protection: a one-byte XOR mask, DES buffers (zero-padded to a multiple of 8) and sealed
// DES buffers (the MD5 digest of the data, the data, zero padding, all encrypted). Functions with
// an output length pointer report the needed size when the output pointer is null, and write the
// output and its length only on success.
class HOSTKIT_API CPubFuncSecurity {
 public:
  CPubFuncSecurity() {}
  ~CPubFuncSecurity() {}

  static void EncryptBuffer(unsigned char *buffer, int length, unsigned char mask);
  static void DecryptBuffer(unsigned char *buffer, int length);
  static int CalcByteAlign(int value, int alignment);

  // Plaintext of 1 to 65536 bytes; the output holds the rounded length.
  static int EncryptBufferDes(unsigned char *output, unsigned int *output_length, unsigned char *input,
                              unsigned int input_length, const unsigned char *key, unsigned int key_length);
  // plain_length is the plaintext length; the input holds its rounded length.
  static int DecryptBufferDes(unsigned char *output, unsigned int *output_length, const unsigned char *input,
                              unsigned int plain_length, const unsigned char *key, unsigned int key_length);
  // Plaintext of 1 to 65520 bytes; the output holds the rounded length of 16 + input_length.
  static int EncryptBufferDesWithVerify(unsigned char *output, unsigned int *output_length,
                                        const unsigned char *input, unsigned int input_length,
                                        const unsigned char *key, unsigned int key_length);
  // 0, with output and output length untouched, when the digest does not match (wrong key, wrong
  // length or changed data).
  static int DecryptBufferDesWithVerify(unsigned char *output, unsigned int *output_length, unsigned char *input,
                                        unsigned int plain_length, const unsigned char *key,
                                        unsigned int key_length);
};
