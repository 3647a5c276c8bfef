// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/profile_file.h"

#include "core/error_reporter.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "platform/iff.h"
#include "platform/paths.h"
#include "profiles/private_file.h"

namespace pullvex {
namespace {

// Turns a download profile into the bytes of an IFF file and back, and ties both to the ENV: and
// ENVARC: paths. A name is checked before it becomes part of a path. Saving encodes the profile
// and hands the bytes to the private-file writer; loading decodes the file into a ProfileChunks
// first and then copies the chunks it found into the profile. The decoder gives out values only
// after it has met the end chunk, so a file cut short changes nothing in the profile.
constexpr std::string_view kFormType = "PREF";
constexpr std::string_view kEndChunk = "CONT";
constexpr std::string_view kSuffix = ".prefs";

// "A001".."A093" → 1..93; 0 for any other id.
int propertyNumberOfId(std::string_view id) {
  if (id.size() != 4 || id[0] != 'A') return 0;
  int number = 0;
  for (char c : id.substr(1)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= kLastProfileProperty ? number : 0;
}

std::string pathInDir(const std::filesystem::path& dir, std::string_view name) {
  return (dir / (std::string(name) + std::string(kSuffix))).string();
}

ProfilePath pathFromDir(const PlatformResult<std::filesystem::path>& dir, std::string_view name) {
  // The name is judged before the directory result, so a refused name gives its own reason even
  // when the directory can't be had either.
  if (const std::string problem = profileNameProblem(name); !problem.empty()) {
    return {{}, problem};
  }
  if (!dir.ok()) return {{}, dir.error().message};
  return {pathInDir(dir.value(), name), {}};
}

}  // namespace

std::string profileNameProblem(std::string_view name) {
  // Cuts the name at its first NUL for the message. Without a NUL, find gives npos and substr
  // takes the whole name.
  const std::string shown(name.substr(0, name.find('\0')));
  if (name.empty()) return "A profile needs a name.";
  if (name == "." || name == "..") {
    return "The profile name \"" + shown + "\" can't be used: it names a directory.";
  }
  // Needed because operator/ in pathInDir drops the directory when the name is absolute, as "/x"
  // is, and "a/../../x" would climb out of it.
  if (name.find('/') != std::string_view::npos) {
    return "The profile name \"" + shown + "\" can't be used: it must not contain \"/\".";
  }
  if (name.find('\0') != std::string_view::npos) {
    return "The profile name \"" + shown + "\" can't be used: it holds a zero byte.";
  }
  return {};
}

bool isUsableProfileName(std::string_view name) { return profileNameProblem(name).empty(); }

ProfilePath profilePathIn(std::string_view settingsRoot, std::string_view name) {
  if (const std::string problem = profileNameProblem(name); !problem.empty()) {
    return {{}, problem};
  }
  return {pathInDir(std::filesystem::path(settingsRoot) / kProgramDirName, name), {}};
}

ProfilePath envProfilePath(std::string_view name) { return pathFromDir(envPullvexDir(), name); }

ProfilePath envarcProfilePath(std::string_view name) { return pathFromDir(envArcPullvexDir(), name); }

std::int32_t ProfileChunks::integer(ProfileProperty p) const {
  const auto& data = m_data[index(p)];
  if (!data || data->size() < 4) return 0;
  // A plain char may be signed, so the cast to unsigned char comes first; otherwise a byte of 0xFF
  // would fill the upper bits and spoil the OR.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>((*data)[i])); };
  // Bytes 00 00 01 02 give 1 << 8 | 2 = 258, and FF FF FF FF gives -1.
  return static_cast<std::int32_t>(byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3));
}

std::string ProfileChunks::text(ProfileProperty p) const {
  const auto& data = m_data[index(p)];
  if (!data) return {};
  return data->substr(0, data->find('\0'));
}

bool ProfileChunks::empty() const {
  for (const auto& data : m_data) {
    // Tests the optional, not the string in it: a chunk without data still counts as present.
    if (data) return false;
  }
  return true;
}

void ProfileChunks::applyTo(DownloadProfile& profile) const {
  for (int number = 1; number <= kLastProfileProperty; ++number) {
    const ProfileProperty p = propertyAt(number);
    if (!has(p)) continue;
    if (isTextKind(propertyKind(p))) {
      profile.setText(p, text(p));
    } else {
      profile.setInteger(p, integer(p));
    }
  }
}

std::vector<std::uint8_t> encodeProfile(const DownloadProfile& profile) {
  iff::IffWriter writer;
  writer.beginForm(kFormType);
  for (int number = 1; number <= kLastProfileProperty; ++number) {
    const ProfileProperty p = propertyAt(number);
    const std::string id = propertyId(number);
    if (isAddedProperty(number) && profile.integer(p) == 0 && profile.textOrEmpty(p).empty()) continue;
    switch (propertyKind(p)) {
      case PropertyKind::Flag:
      case PropertyKind::Choice:
        writer.chunkU32(id, static_cast<std::uint32_t>(profile.integer(p)));
        break;
      case PropertyKind::Text:
        if (!profile.textOrEmpty(p).empty()) writer.chunk(id, profile.textOrEmpty(p));
        break;
      case PropertyKind::NumberText: {
        const std::string_view digits = profile.textOrEmpty(p);
        writer.chunk(id, digits.empty() ? std::string_view("0") : digits);
        break;
      }
    }
  }
  writer.chunk(kEndChunk, std::string_view());
  writer.endForm();
  return writer.bytes();
}

ProfileChunks decodeProfile(std::span<const std::uint8_t> bytes) {
  const iff::IffReadResult file = iff::readIff(bytes);
  if (!file.readable || file.formType != kFormType) return {};
  ProfileChunks found;
  for (const iff::IffChunk& chunk : file.chunks) {
    if (chunk.id == kEndChunk) {
      // Tells a complete file without known properties from a rejected one; empty() is true for
      // both.
      found.markReachedEnd();
      return found;
    }
    if (const int number = propertyNumberOfId(chunk.id); number != 0) {
      found.set(propertyAt(number), std::string(chunk.text()));
    }
  }
  return {};  // values count only once "CONT" is reached
}

std::optional<ProfileChunks> readProfileFile(const std::string& path) {
  const auto bytes = readWholeFile(path);
  if (!bytes) return std::nullopt;
  return decodeProfile(*bytes);
}

ProfileFileStatus saveProfile(const DownloadProfile& profile, std::string_view name, bool permanent,
                              const MessageTable& messages, ErrorReporter& errors) {
  // envProfilePath would refuse the name too, but checking here lets the window give the reason
  // and the caller get refusedName instead of writeFailed.
  if (const std::string problem = profileNameProblem(name); !problem.empty()) {
    errors.showErrorWindow(messages.text(msg::couldntSaveConfig) + "\n" + problem);
    return ProfileFileStatus::refusedName;
  }
  const ProfilePath envPath = envProfilePath(name);
  const std::vector<std::uint8_t> bytes = encodeProfile(profile);
  if (!envPath.ok() || !writePrivateFile(envPath.path, bytes)) {
    errors.showErrorWindow(messages.text(msg::couldntSaveConfig));
    return ProfileFileStatus::writeFailed;
  }
  if (permanent) {
    // The ENVARC: copy is the same bytes, written the same safe way.
    if (const ProfilePath arcPath = envarcProfilePath(name); arcPath.ok()) {
      (void)writePrivateFile(arcPath.path, bytes);
    }
  }
  return ProfileFileStatus::ok;
}

ProfileFileStatus loadProfile(std::string_view name, DownloadProfile& profile, const MessageTable& messages,
                              ErrorReporter& errors) {
  (void)envArcPullvexDir();  // both directories are made to exist, failure ignored
  if (const std::string problem = profileNameProblem(name); !problem.empty()) {
    errors.showErrorWindow(messages.text(msg::couldntOpenConfig) + "\n" + problem);
    return ProfileFileStatus::refusedName;
  }
  const ProfilePath path = envProfilePath(name);
  if (!path.ok()) return ProfileFileStatus::notReadable;
  const auto chunks = readProfileFile(path.path);
  if (!chunks) return ProfileFileStatus::notReadable;
  // A file that was read but has no end chunk yields no chunks: nothing is copied and the status
  // is still ok.
  chunks->applyTo(profile);
  return ProfileFileStatus::ok;
}

std::optional<std::string> readProfileSaveDir(std::string_view name) {
  const ProfilePath path = envProfilePath(name);
  if (!path.ok()) return std::nullopt;
  const auto chunks = readProfileFile(path.path);
  // A missing chunk reads as 0, so a file without the end chunk ends here as well.
  if (!chunks || chunks->integer(ProfileProperty::ChangeSaveDir) != 1) return std::nullopt;
  std::string dir = chunks->text(ProfileProperty::SaveDir);
  if (dir.empty()) return std::nullopt;
  return dir;
}

}  // namespace pullvex
