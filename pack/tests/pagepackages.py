"""Packages of pages that embed Flash movies, in the shapes the authoring
tools of their day made, for tavrin-pack's tests and the browser's: a page
with <object> + <embed>, one using swfobject 2, a frameset whose inner page
embeds the movie, and a SCORM 1.2 course whose page hands the movie's
fscommand calls to a pipwerks-style wrapper of its own.

Every page that embeds the movie records what reaches it in
window.flashCalls: [command, args] from its <id>_DoFSCommand and
["script", text] from probeScript() (the movie's getURL("javascript:...")).
"""
import zipfile

MOVIE = "media/probe.swf"
CLASSID = "clsid:D27CDB6E-AE6D-11cf-96B8-444553540000"

MANIFEST_12 = """<?xml version="1.0" encoding="{encoding}"?>
<manifest identifier="{identifier}" version="1.0"
  xmlns="http://www.imsproject.org/xsd/imscp_rootv1p1p2"
  xmlns:adlcp="http://www.adlnet.org/xsd/adlcp_rootv1p2">
  <metadata><schema>ADL SCORM</schema><schemaversion>1.2</schemaversion></metadata>
  <organizations default="ORG">
    <organization identifier="ORG">
      <title>{title}</title>
      <item identifier="ITEM" identifierref="RES"><title>{title}</title></item>
    </organization>
  </organizations>
  <resources>
    <resource identifier="RES" type="webcontent" adlcp:scormtype="sco" href="{href}">
{files}    </resource>
  </resources>
</manifest>
"""


def manifest(href, files, title="Probe", identifier="COURSE", encoding="UTF-8"):
    """A SCORM 1.2 manifest launching HREF, listing FILES (hrefs as written)."""
    lines = "".join('      <file href="%s"/>\n' % f for f in files)
    return MANIFEST_12.format(encoding=encoding, identifier=identifier, title=title, href=href, files=lines)


RECORDER = """<script type="text/javascript">
window.flashCalls = [];
function probeScript(text) { window.flashCalls.push(["script", String(text)]); }
function {id}_DoFSCommand(command, args) {{
  window.flashCalls.push([command, args]);
}}
</script>"""


def recorder(movie_id):
    return RECORDER.replace("{id}", movie_id).replace("{{", "{").replace("}}", "}")


def object_embed_page(movie="probe.swf", movie_id="probe", title="Probe", charset="utf-8", text=""):
    """The page Flash's publishing wrote: <object> for one browser, <embed>
    for the others, the fscommand handler in a script."""
    return """<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset={charset}">
<title>{title}</title>
{recorder}
</head>
<body bgcolor="#ffffff">
<p>{text}</p>
<object classid="{classid}" codebase="http://download.macromedia.com/pub/shockwave/cabs/flash/swflash.cab#version=6,0,0,0"
 width="320" height="240" id="{id}" align="middle">
<param name="allowScriptAccess" value="sameDomain" />
<param name="movie" value="{movie}" /><param name="quality" value="high" /><param name="bgcolor" value="#ffffff" />
<embed src="{movie}" quality="high" bgcolor="#ffffff" width="320" height="240" swLiveConnect="true" name="{id}"
 align="middle" allowScriptAccess="sameDomain" type="application/x-shockwave-flash"
 pluginspage="http://www.macromedia.com/go/getflashplayer" />
</object>
</body>
</html>
""".format(charset=charset, title=title, recorder=recorder(movie_id), text=text, classid=CLASSID, id=movie_id,
           movie=movie)


def swfobject_page(movie="probe.swf", movie_id="probe"):
    """swfobject 2's dynamic publishing: the element's place, embedSWF."""
    return """<!DOCTYPE html>
<html>
<head>
<title>Probe</title>
<script type="text/javascript" src="swfobject.js"></script>
{recorder}
<script type="text/javascript">
swfobject.embedSWF("{movie}", "{id}", "320", "240", "8.0.0", false, {{}}, {{allowScriptAccess: "sameDomain"}},
                   {{id: "{id}", name: "{id}"}});
</script>
</head>
<body>
<div id="{id}"><p>Flash Player is needed to see this.</p></div>
</body>
</html>
""".format(recorder=recorder(movie_id), movie=movie, id=movie_id)


FRAMESET_PAGE = """<html>
<head><title>Course</title></head>
<frameset rows="40,*" border="0">
  <frame src="content/top.htm" name="top">
  <frame src="content/movie.htm" name="main">
</frameset>
</html>
"""

TOP_PAGE = "<html><body><p>Course</p></body></html>\n"

# A pipwerks-style wrapper, as courses carried them: finds the platform's
# API in the frames above, starts, sets values, saves, quits.
WRAPPER = """var scorm = (function () {
  var api = null;
  function find(win) {
    var tries = 0;
    while (win && !win.API && win.parent && win.parent != win && tries++ < 10) win = win.parent;
    return win ? win.API || null : null;
  }
  return {
    init: function () { api = find(window); return api ? api.LMSInitialize("") == "true" : false; },
    get: function (name) { return api ? String(api.LMSGetValue(name)) : ""; },
    set: function (name, value) { return api ? api.LMSSetValue(name, value) == "true" : false; },
    save: function () { return api ? api.LMSCommit("") == "true" : false; },
    quit: function () { var done = api ? api.LMSFinish("") == "true" : false; api = null; return done; }
  };
})();
"""

COURSE_PAGE = """<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=iso-8859-1">
<title>Course</title>
<script type="text/javascript" src="scripts/wrapper.js"></script>
{recorder}
<script type="text/javascript">
scorm.init();
var courseFSCommand = probe_DoFSCommand;
probe_DoFSCommand = function (command, args) {{
  courseFSCommand(command, args);
  if (command == "LMSSetValue") {{
    var comma = args.indexOf(",");
    scorm.set(args.substring(0, comma), args.substring(comma + 1));
  }} else if (command == "LMSCommit") {{
    scorm.save();
  }} else if (command == "LMSFinish") {{
    scorm.quit();
  }}
}};
</script>
</head>
<body>
<object classid="{classid}" width="320" height="240" id="probe">
<param name="movie" value="media/probe.swf">
<embed src="media/probe.swf" width="320" height="240" name="probe" type="application/x-shockwave-flash"></embed>
</object>
</body>
</html>
""".format(recorder=recorder("probe"), classid=CLASSID)


def write_zip(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data.encode("utf-8") if isinstance(data, str) else data)


def shapes(movie, swfobject_js):
    """The four packages (name -> entries (name, bytes)) playing MOVIE;
    SWFOBJECT_JS is the swfobject 2 library's text."""
    return {
        "object-embed": [
            ("imsmanifest.xml", manifest("index.html", ["index.html", "probe.swf"])),
            ("index.html", object_embed_page()),
            ("probe.swf", movie),
        ],
        "swfobject": [
            ("imsmanifest.xml", manifest("index.html", ["index.html", "swfobject.js", "probe.swf"])),
            ("index.html", swfobject_page()),
            ("swfobject.js", swfobject_js),
            ("probe.swf", movie),
        ],
        "frameset": [
            ("imsmanifest.xml", manifest("index.html", ["index.html", "content/top.htm", "content/movie.htm",
                                                         "content/probe.swf"])),
            ("index.html", FRAMESET_PAGE),
            ("content/top.htm", TOP_PAGE),
            ("content/movie.htm", object_embed_page()),
            ("content/probe.swf", movie),
        ],
        "course": [
            ("imsmanifest.xml", manifest("index.html", ["index.html", "scripts/wrapper.js", MOVIE])),
            ("index.html", COURSE_PAGE),
            ("scripts/wrapper.js", WRAPPER),
            (MOVIE, movie),
        ],
    }
