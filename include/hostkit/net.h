#pragma once
// Network identity of the machine (CPubFuncNet): MAC addresses of the adapters, IPv4 addresses of
// the local host or of a named host, and a syntax check of an IPv4 address text.
//
// On Linux the adapters are the network interfaces with a six-byte hardware address (loopback and
// all-zero addresses left out), in interface-index order; the local addresses are the IPv4
// addresses of the interfaces that are up, loopback left out. Named hosts are resolved with
// getaddrinfo (IPv4), in the resolver's order.
#include <hostkit/compat.h>

// One address of a host, allocated by the library (fields zeroed) and given back with
// CPubFuncNet::FreeIpDataArray.
struct IPAddressData {
  wchar_t Address[260];  // dotted decimal, zero-terminated
};

class HOSTKIT_API CPubFuncNet {
 public:
  CPubFuncNet() {}
  ~CPubFuncNet() {}
  CPubFuncNet &operator=(const CPubFuncNet &) { return *this; }

  // --- MAC addresses ---
  // MAC texts are "%02X-%02X-%02X-%02X-%02X-%02X"; lists are joined by "," with none at the end.
  //
  // The MACs of every adapter that is up (its reset succeeds) and answers its status.
  static CString GetMacListByNetBios();
  // The MAC of the adapter at `index` of the adapter enumeration, once some adapter could be reset;
  // empty when none could, or for an index outside the enumeration.
  static CString GetMac(int index);
  // Reads the MACs from the output of the system's link listing (`ip -o link show`) into `output`
  // (at least 260 characters; at most 259 are written). 1 also when the command could not be
  // started (the output is then empty); 0 when it printed nothing or `output` is null.
  static int GetMacListByCmd(LPWSTR output);
  // GetMacListByNetBios, or the command's list when that is empty.
  static CString GetMacList();

  // --- IPv4 addresses ---
  // Each appends to the array (never clears it) and answers the array's size afterwards, or 0 on
  // failure; a host name that cannot be resolved prints "Error: <number>\n" to standard output
  // (the Windows sockets error number, 11001 for an unknown host).
  //
  // The local host's addresses.
  static int EnumAdapterIpAddrList(CStringArray &addresses);
  // The addresses of `host` (empty: the local host).
  static int EnumAdapterIpAddrList(CStringArray &addresses, CString host);
  // The same as records allocated by the library (empty or null host: the local host).
  static int EnumAdapterIpAddrList(CArray<IPAddressData *, IPAddressData *> *addresses, LPCWSTR host);
  // Frees every record in the array and empties it; the array itself stays.
  static void FreeIpDataArray(CArray<IPAddressData *, IPAddressData *> *addresses);
  // The local addresses joined by ",", or empty.
  static CString GetIpList();
  // The first local address, or empty.
  static CString GetLocalIP();
  // 1 when the text is an IPv4 address in a form inet_addr accepts, with at least three "." and at
  // most 21 characters; 0 otherwise, also for 255.255.255.255 (it reads as INADDR_NONE).
  static int CheckIP(LPCWSTR text);
  // Always 0; the array is not touched.
  static int EnumDNSSettingList(CStringArray &servers);

  // --- sockets start-up ---
  // Counted per process; starting always succeeds (1), stopping never counts below zero (1).
  int IntNet();
  int UnIntNet();
};
