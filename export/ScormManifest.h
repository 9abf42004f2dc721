// Packages that report to learning platforms: the Scorm setting and the
// manifest that declares the launch page a SCORM 1.2 or 2004 (4th Edition)
// content object. The page's side is export/web/tavrin-scorm.js.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Errors.h"

namespace tavrin::exporter {

enum class ScormVersion { kNone, k12, k2004 };

// The runtime that reports to the platform, beside the page's other scripts:
// only SCORM packages carry it, and their page loads it (card.json's
// "scorm" names the version).
inline constexpr const char *ScormScriptName = "tavrin-scorm.js";

// The message of a package written without SCORM because the setting names
// no version it knows; %s is the setting's value.
inline constexpr const char *UnknownScormText =
    "Пакет сохранён без SCORM: в настройке Scorm указано \"%s\", а возможны 1.2 и 2004";

// The version a Scorm setting names: "" (or white space) is kNone, "1.2" and
// "2004" the two versions; nullopt for anything else.
std::optional<ScormVersion> ParseScormVersion(std::string_view setting);

// The version as the page knows it (card.json's "scorm"): "1.2" or "2004".
const char *ScormVersionName(ScormVersion version);

// The launching manifest (LaunchingManifest) made a SCORM manifest of
// Version, everything else kept as written:
//   1.2   the root's namespace imscp_rootv1p1p2 and adlcp_rootv1p2 under the
//         prefix "adlcp"; metadata's schema "ADL SCORM", schemaversion "1.2",
//         metadata of other namespaces (inline LOM) replaced by
//         <adlcp:location>LOM_resource.xml</adlcp:location>;
//   2004  imscp_v1p1 with adlcp_v1p3; schemaversion "2004 4th Edition".
// The first resource (the launch page's) is the SCO (adlcp:scormtype, in
// 2004 adlcp:scormType), any other resource without one an asset. Raises
// ManifestError (WebLauncher.h) when the text is not XML, has no resource
// or gives the prefix "adlcp" another namespace.
std::string ScormManifest(std::string_view manifest, ScormVersion version);

} // namespace tavrin::exporter
