#pragma once
// The data-protection facility (the stand-in for Windows' machine-scope data protection): short
// secrets sealed with AES-256-GCM under the machine key, so that every program of the machine
// that reads the sealed text can recover it and a copy on another machine cannot.
//
// Keys: 32 random bytes. The machine key is "machine.key" in the machine state folder
// ($HOSTKIT_STATE_DIR, else /var/lib/hostkit), mode 0644, made on first use (atomically: two
// makers agree on one key). A process that can neither read nor make it seals with a key of its
// user, "user.key" in the user state folder (mode 0600), as Windows' user scope would.
//
// Sealed text: "HKDP1:M:<key id>:<data>" for the machine key and "HKDP1:U<uid>:<key id>:<data>"
// for a user's key, where the key id is 16 hexadecimal digits (the start of the key's SHA-256)
// and data is base64 of a fresh 96-bit nonce, the cipher text and the 128-bit tag; the text
// before the data is authenticated with it.
#include <optional>
#include <string>
#include <string_view>

namespace hostkit::platform::protect {

// Where the keys live; the defaults are the library's folders (tests point them elsewhere).
struct KeyPlaces {
  std::string machine_dir;  // empty: $HOSTKIT_STATE_DIR, else /var/lib/hostkit
  std::string user_dir;     // empty: the user state folder
};

// The sealed text, or nullopt when no key can be had (nor random bytes).
std::optional<std::string> seal(std::string_view secret, const KeyPlaces &places = {});

enum class Opened {
  plain,      // not sealed text: the value is taken as it stands
  recovered,  // secret holds the value
  machine_key_differs,  // sealed under another machine's key (or a replaced key)
  other_user,           // sealed with another user's key
  damaged,              // the form is right but the data does not authenticate
};
struct OpenResult {
  Opened status;
  std::string secret;  // the value for plain and recovered, else empty
};
OpenResult open(std::string_view stored, const KeyPlaces &places = {});

// Whether the text has the sealed form.
bool is_sealed(std::string_view stored);

}  // namespace hostkit::platform::protect
