#pragma once

#include "Services/Pipeline/PipelineRunManifest.h"

#include <QString>

#include <optional>

namespace veltor {

// Writes and reads run manifest files; holds no state.
namespace PipelineRunManifestWriter {

// Creates the file's folder with its missing parents, then replaces the file
// atomically with the encoded manifest, so a reader sees either the previous
// complete document or the new one. Throws the first failure: PosixError for
// the folder or the write, JsonDecodeError for a date that cannot be encoded;
// an earlier file at `path` is then left untouched.
void write(const PipelineRunManifest& manifest, const QString& path);

// Manifests are a few kilobytes; a larger file is not one. Above the exact
// lookup's own limit (PipelineRunManifestFactory), which refuses sooner.
inline constexpr qint64 maximumManifestBytes = 64 * 1024 * 1024;

// The manifest in the regular file at `path` (links followed) of at most
// maximumManifestBytes; none when it cannot be read or decoded, at once for a
// FIFO or device. Never throws.
std::optional<PipelineRunManifest> read(const QString& path);

} // namespace PipelineRunManifestWriter
} // namespace veltor
