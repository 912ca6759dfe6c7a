#pragma once

namespace quillox {

inline constexpr const char* kGeneralSection = "general";
inline constexpr const char* kCompressSection = "compress";

// Where the run reads a key.
enum class KeyPlace {
  kGeneral,  // in [general] only
  kLink,     // in the link's section: [general] itself for the links no section matches
};

enum class KeyType { kText, kNumber };

struct ConfigKey {
  const char* name;  // looked up without regard to case
  KeyPlace place;
  KeyType type;
};

inline constexpr ConfigKey kLogFileKey{"LogFile", KeyPlace::kGeneral, KeyType::kText};
inline constexpr ConfigKey kDeleteLogFileKey{"DeleteLogFile", KeyPlace::kGeneral, KeyType::kText};
inline constexpr ConfigKey kLogCharsetKey{"LogCharset", KeyPlace::kGeneral, KeyType::kText};
inline constexpr ConfigKey kDefaultFileBoxKey{"DefaultFileBox", KeyPlace::kGeneral, KeyType::kText};
inline constexpr ConfigKey kDefaultArcKey{"DefaultARC", KeyPlace::kGeneral, KeyType::kText};
inline constexpr ConfigKey kDefaultRepackFlagKey{"DefaultRepackFlag", KeyPlace::kGeneral,
                                                 KeyType::kText};
inline constexpr ConfigKey kDefaultArcSizeKey{"DefaultARCsize", KeyPlace::kGeneral, KeyType::kNumber};
inline constexpr ConfigKey kArcExtensionKey{"ARCextension", KeyPlace::kGeneral, KeyType::kText};
inline constexpr ConfigKey kOutboundKey{"Outbound", KeyPlace::kGeneral, KeyType::kText};
inline constexpr ConfigKey kOutboundZoneKey{"OutboundZone", KeyPlace::kGeneral, KeyType::kNumber};
inline constexpr ConfigKey kBusyTimeoutKey{"BusyTimeout", KeyPlace::kGeneral, KeyType::kNumber};
inline constexpr ConfigKey kFileBoxKey{"FileBox", KeyPlace::kLink, KeyType::kText};
inline constexpr ConfigKey kArcKey{"arc", KeyPlace::kLink, KeyType::kText};
inline constexpr ConfigKey kRepackFlagKey{"repackflag", KeyPlace::kLink, KeyType::kText};
inline constexpr ConfigKey kArcSizeKey{"ARCsize", KeyPlace::kLink, KeyType::kNumber};
inline constexpr ConfigKey kMaxAgeKey{"MaxAge", KeyPlace::kLink, KeyType::kNumber};
// Seconds; in [general] also the fallback of the links whose section lacks it.
inline constexpr ConfigKey kArcTimeoutKey{"ArcTimeout", KeyPlace::kLink, KeyType::kNumber};
// Days; read by quillox-check --queue only, not by a run.
inline constexpr ConfigKey kQueueHorizonKey{"QueueHorizon", KeyPlace::kGeneral, KeyType::kNumber};

// Every key the programs read, but the archiver names of [compress].
inline constexpr const ConfigKey* kKnownKeys[] = {
    &kLogFileKey,        &kDeleteLogFileKey,  &kLogCharsetKey,
    &kDefaultFileBoxKey, &kDefaultArcKey,     &kDefaultRepackFlagKey,
    &kDefaultArcSizeKey, &kArcExtensionKey,   &kFileBoxKey,
    &kArcKey,            &kRepackFlagKey,     &kArcSizeKey,
    &kMaxAgeKey,         &kOutboundKey,       &kOutboundZoneKey,
    &kBusyTimeoutKey,    &kArcTimeoutKey,     &kQueueHorizonKey,
};

}  // namespace quillox
