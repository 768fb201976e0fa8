#!/usr/bin/env bash
# The AVX2 DES kernel must be 256-bit code whatever compiler built it (clang ignores GCC's target
# pragma, and then builds the kernel from 128-bit halves). On other processors there is nothing
# to check.
#   scripts/check_avx2_kernel.sh BUILD_DIR
set -euo pipefail
case "$(uname -m)" in x86_64|i?86) ;; *) exit 0 ;; esac
object=$(find "$1" -path '*hostkit_obj.dir/crypto/des_kernel_avx2.cpp.o' | head -n 1)
[ -n "$object" ] || { echo "check_avx2_kernel: no kernel object under $1"; exit 1; }
count=$(objdump -d --no-show-raw-insn "$object" | grep -c '%ymm' || true)
if [ "$count" -lt 100 ]; then
  echo "check_avx2_kernel: $object has $count instructions on 256-bit registers"; exit 1
fi
echo "check_avx2_kernel: $count instructions on 256-bit registers"
