// The SCORM manifests: valid against each version's schemas, with what
// platforms read beyond them (schemaversion, the adlcp prefix), and
// everything else of the author's manifest kept.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "ExportTestSupport.h"
#include "ScormManifest.h"
#include "WebLauncher.h"

using namespace tavrin;
using namespace tavrin::exporter;
using namespace exporttest;

namespace {

// Decides only whether the schema part of the test runs; the checks on the text itself do not need
// the program.
bool HaveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

// Empty when File validates against Schema, else what xmllint said.
std::string Validate(const fs::path &schema, const fs::path &file) {
  // The report stands next to the validated file under its name plus .report, so the manifest in
  // Work leaves its messages there for reading back.
  const fs::path report = file.string() + ".report";
  const std::string command = "xmllint --noout --nonet --schema '" + schema.string() + "' '" + file.string() + "' >'" +
                              report.string() + "' 2>&1";
  if (std::system(command.c_str()) == 0) return {};
  const std::string said = ReadFile(report);
  // An empty result means valid, so a silent failure gets a text of its own.
  return said.empty() ? "xmllint failed" : said;
}

// The driver schema is written to the scratch folder, and a relative schemaLocation would be
// resolved from there, so the location has to be one that works from that place.
std::string Import(const char *ns, const fs::path &location) {
  return "  <xsd:import namespace=\"" + std::string(ns) + "\" schemaLocation=\"" + location.string() + "\"/>\n";
}

// A schema that imports each namespace of a version's manifest.
std::string DriverSchema(ScormVersion version, const fs::path &schemas) {
  std::string imports;
  // xmllint takes a single schema, while a manifest mixes the packaging, adlcp and metadata
  // namespaces, so one small schema pulls in all three. Anything but k12 gets the 2004 set; the
  // versions in kVersions are just these two.
  if (version == ScormVersion::k12) {
    imports = Import("http://www.imsproject.org/xsd/imscp_rootv1p1p2", schemas / "scorm12/imscp_rootv1p1p2.xsd") +
              Import("http://www.adlnet.org/xsd/adlcp_rootv1p2", schemas / "scorm12/adlcp_rootv1p2.xsd") +
              Import("http://www.imsglobal.org/xsd/imsmd_rootv1p2p1", schemas / "scorm12/imsmd_rootv1p2p1.xsd");
  } else {
    imports = Import("http://www.imsglobal.org/xsd/imscp_v1p1", schemas / "scorm2004-4th/imscp_v1p1.xsd") +
              Import("http://www.adlnet.org/xsd/adlcp_v1p3", schemas / "scorm2004-4th/adlcp_v1p3.xsd") +
              Import("http://ltsc.ieee.org/xsd/LOM", schemas / "lom/lom.xsd");
  }
  return "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n" + imports + "</xsd:schema>\n";
}

// Nine files go in, and the first resource is expected to list nine below. A name added here
// changes that count.
const std::vector<std::string> kEntries =
    PackageEntryNames({"LOM_resource.xml", "imsmanifest.xml", "card.swf", "cards/урок 1.txt", "index.html",
                       "tavrin-web.js", "tavrin-scorm.js", "tavrin-web/card.json", "player/ruffle.js"});

// What a manifest of each version must show. TypeAttribute differs between the two only in one
// capital letter, scormtype against scormType, and XML names are case-sensitive. InlineLom tells
// whether the metadata stands in the manifest itself or is named by adlcp:location.
struct Version {
  ScormVersion Scorm;
  const char *Name, *Namespace, *Adlcp, *SchemaVersion, *TypeAttribute;
  bool InlineLom;
};
const Version kVersions[] = {
    {ScormVersion::k12, "1.2", "http://www.imsproject.org/xsd/imscp_rootv1p1p2",
     "http://www.adlnet.org/xsd/adlcp_rootv1p2", "1.2", "adlcp:scormtype", false},
    {ScormVersion::k2004, "2004", "http://www.imsglobal.org/xsd/imscp_v1p1", "http://www.adlnet.org/xsd/adlcp_v1p3",
     "2004 4th Edition", "adlcp:scormType", true},
};

class ScormManifests : public ScratchFolder {};

TEST_F(ScormManifests, TheBundledManifestValidatesForEachVersionAndSaysWhatPlatformsRead) {
  // A missing schema folder does not end the test here: the checks on the text run in any case,
  // and the skip comes last.
  const fs::path schemas = SchemasDir();
  const std::string launching = LaunchingManifest(ReadFile(SupportDir() / "imsmanifest.xml"), kEntries);
  for (const Version &v : kVersions) {
    SCOPED_TRACE(v.Name);
    // Both versions are made from the same launching manifest, not one from the other, so neither
    // result depends on the order of the table.
    const std::string text = ScormManifest(launching, v.Scorm);
    if (!schemas.empty() && HaveXmllint()) {
      // The driver and the manifest are overwritten for each version, so they have to be written
      // and validated within the same pass.
      WriteFile(Work / "driver.xsd", DriverSchema(v.Scorm, schemas));
      WriteFile(Work / "imsmanifest.xml", text);
      EXPECT_EQ(Validate(Work / "driver.xsd", Work / "imsmanifest.xml"), "");
    }

    // What the schemas leave open: the version's name and the prefix.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str()));
    const pugi::xml_node manifest = doc.child("manifest");
    // The prefixes are matched as literal text, since pugixml does not resolve namespaces:
    // xmlns:adlcp and lom:lom are plain names to it.
    EXPECT_STREQ(manifest.attribute("xmlns").value(), v.Namespace);
    EXPECT_STREQ(manifest.attribute("xmlns:adlcp").value(), v.Adlcp);
    EXPECT_STREQ(manifest.attribute("xmlns:lom").value(), "http://ltsc.ieee.org/xsd/LOM");
    const pugi::xml_node metadata = manifest.child("metadata");
    EXPECT_STREQ(metadata.child_value("schema"), "ADL SCORM");
    EXPECT_STREQ(metadata.child_value("schemaversion"), v.SchemaVersion);
    // The two ways of giving metadata exclude each other: version 1.2 has the location and no
    // lom:lom, 2004 the reverse. A missing child reads as an empty string in pugixml, so the empty
    // location expected for 2004 means the element is absent or empty.
    EXPECT_EQ(bool(metadata.child("lom:lom")), v.InlineLom);
    EXPECT_STREQ(metadata.child_value("adlcp:location"), v.InlineLom ? "" : "LOM_resource.xml");
    const pugi::xml_node resource = manifest.child("resources").child("resource");
    EXPECT_STREQ(resource.attribute(v.TypeAttribute).value(), "sco");
    EXPECT_STREQ(resource.attribute("href").value(), "index.html");
    EXPECT_STREQ(resource.attribute("type").value(), "webcontent");
    // Counts the file elements of the first resource; the title checked next shows that the
    // bundled organization came through the edit.
    EXPECT_EQ(std::distance(resource.children("file").begin(), resource.children("file").end()), 9);
    EXPECT_STREQ(manifest.child("organizations").child("organization").child_value("title"),
                 "Интерактивная учебная карта");
  }
  // Only now is the test marked as skipped, when everything that needs no schema has been checked.
  if (schemas.empty())
    GTEST_SKIP() << "schemas not found: set TAVRIN_SHARED_DIR or place shared/ beside the source tree";
  if (!HaveXmllint()) GTEST_SKIP() << "xmllint not installed (Debian package libxml2-utils)";
}

// An author's manifest: its own prefix, comments and layout, a second
// resource; each version edits only what it must.
TEST(ScormManifest, EditsOnlyWhatTheVersionNeeds) {
  // The elements use the prefix cp, so added ones have to use it too; a plain metadata element
  // would be in no namespace. The comment and the indentation are there to show that the text is
  // edited in place and not written out anew.
  const std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!-- by hand -->\n"
                               "<cp:manifest xmlns:cp=\"urn:old\" identifier=\"M\">\n"
                               "  <cp:organizations/>\n"
                               "  <cp:resources>\n"
                               "    <cp:resource identifier=\"R1\" type=\"webcontent\" href=\"index.html\"/>\n"
                               "    <cp:resource identifier=\"R2\" href=\"x.html\"/>\n"
                               "  </cp:resources>\n"
                               "</cp:manifest>\n";
  // The expected texts are compared character by character, blanks and attribute order included.
  // New attributes go after the existing ones, and metadata is put in before organizations with
  // the indentation of its neighbours. R1, which opens index.html, becomes the sco and keeps its
  // type; R2 had no type, so it gets webcontent and is marked as an asset. Only 1.2 adds the
  // location.
  struct {
    ScormVersion Version;
    const char *Expected;
  } cases[] = {
      {ScormVersion::k12,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<!-- by hand -->\n"
       "<cp:manifest xmlns:cp=\"http://www.imsproject.org/xsd/imscp_rootv1p1p2\" identifier=\"M\" "
       "xmlns:adlcp=\"http://www.adlnet.org/xsd/adlcp_rootv1p2\">\n"
       "  <cp:metadata><cp:schema>ADL SCORM</cp:schema><cp:schemaversion>1.2</cp:schemaversion>"
       "<adlcp:location>LOM_resource.xml</adlcp:location></cp:metadata>\n"
       "  <cp:organizations/>\n"
       "  <cp:resources>\n"
       "    <cp:resource identifier=\"R1\" type=\"webcontent\" href=\"index.html\" adlcp:scormtype=\"sco\"/>\n"
       "    <cp:resource identifier=\"R2\" href=\"x.html\" type=\"webcontent\" adlcp:scormtype=\"asset\"/>\n"
       "  </cp:resources>\n"
       "</cp:manifest>\n"},
      {ScormVersion::k2004,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<!-- by hand -->\n"
       "<cp:manifest xmlns:cp=\"http://www.imsglobal.org/xsd/imscp_v1p1\" identifier=\"M\" "
       "xmlns:adlcp=\"http://www.adlnet.org/xsd/adlcp_v1p3\">\n"
       "  <cp:metadata><cp:schema>ADL SCORM</cp:schema><cp:schemaversion>2004 4th Edition</cp:schemaversion>"
       "</cp:metadata>\n"
       "  <cp:organizations/>\n"
       "  <cp:resources>\n"
       "    <cp:resource identifier=\"R1\" type=\"webcontent\" href=\"index.html\" adlcp:scormType=\"sco\"/>\n"
       "    <cp:resource identifier=\"R2\" href=\"x.html\" type=\"webcontent\" adlcp:scormType=\"asset\"/>\n"
       "  </cp:resources>\n"
       "</cp:manifest>\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(ScormManifest(manifest, c.Version), c.Expected) << ScormVersionName(c.Version);
  // With no version asked for, the manifest must come back byte for byte.
  EXPECT_EQ(ScormManifest(manifest, ScormVersion::kNone), manifest);
}

TEST(ScormManifest, RefusesWhatCannotBeMadeOne) {
  // Three reasons to refuse: text that does not parse, where the parser's own message is passed on
  // in brackets; a manifest with nothing to launch; and the adlcp prefix already bound to another
  // namespace, which is reported with that namespace and not rebound.
  struct {
    const char *Text, *Message;
  } cases[] = {
      {"<manifest", "не XML (Error parsing start element tag)"},
      {"<manifest><resources/></manifest>", "нет элемента resource"},
      {"<manifest xmlns:adlcp=\"urn:other\"><resources><resource/></resources></manifest>",
       "префикс adlcp занят пространством имён urn:other"},
  };
  for (const auto &c : cases) {
    try {
      ScormManifest(c.Text, ScormVersion::k12);
      // Records the failure and lets the remaining cases run.
      ADD_FAILURE() << c.Text;
    } catch (const ManifestError &e) {
      EXPECT_EQ(std::string(e.Message()), c.Message) << c.Text;
    }
  }
}

TEST(ParseScormVersion, TheTwoVersionsNothingOrAnError) {
  // Two outcomes must be kept apart: kNone is a valid answer, for a setting that is empty or
  // blank, while an empty optional means the setting was not understood. Blanks around a version
  // are ignored, so " 2004\t" is k2004. The long form "2004 4th Edition" is refused as a setting
  // although the manifest carries it as its schemaversion.
  struct {
    const char *Setting;
    std::optional<ScormVersion> Expected;
  } cases[] = {
      {"", ScormVersion::kNone},        {"  ", ScormVersion::kNone},        {"1.2", ScormVersion::k12},
      {" 2004\t", ScormVersion::k2004}, {"2004 4th Edition", std::nullopt}, {"1", std::nullopt},
      {"scorm", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(ParseScormVersion(c.Setting), c.Expected) << '"' << c.Setting << '"';
}

} // namespace
