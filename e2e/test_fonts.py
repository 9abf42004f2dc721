"""The device fonts the program gives the player.

The build cuts the DejaVu fonts down to the characters cards write; text in
every device-font family, plain and bold, in Russian and with the Western
European letters, Greek and the symbols of e2e/movies/fonts.swfs, must look
exactly as it does with the system's full font files.
"""
import os
import subprocess
import time

import harness

SYSTEM_FONTS = "/usr/share/fonts/truetype/dejavu"
FONT_FILES = ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf",
              "DejaVuSansMono.ttf")
TITLE = "Tavrin fonts"


def with_fonts(program, font_folder):
    """Lays out the page and the web player beside the program (where it
    looks first), with the given font files in its fonts folder."""
    source = harness.env_path("TAVRIN_SOURCE_DIR")
    web = program.path("web")
    os.makedirs(os.path.join(web, "fonts"))
    os.makedirs(os.path.join(web, "package"))
    for name in ("index.html", "bridge.js", "node_modules"):
        os.symlink(os.path.join(source, "player", "web", name), os.path.join(web, name))
    os.symlink(os.path.join(source, "export", "web", "tavrin-replies.js"),
               os.path.join(web, "package", "tavrin-replies.js"))
    for name in FONT_FILES:
        os.symlink(os.path.join(font_folder, name), os.path.join(web, "fonts", name))


def dark_pixels(image):
    """Pixels of the picture darker than mid-grey."""
    out = subprocess.run(["convert", image, "-colorspace", "Gray", "-threshold", "50%", "-negate",
                          "-format", "%[fx:mean*w*h]", "info:"],
                         check=True, capture_output=True, text=True).stdout
    return float(out)


class FontsTest(harness.ProgramTestCase):
    USE_X = True

    def shot(self, name, font_folder):
        program = self.program(name)
        program.add_movie("fonts.swf")
        program.write_settings(caption=TITLE)
        with_fonts(program, font_folder)
        program.start()
        program.wait_file("first.txt")
        wid = self.xserver.wait_window(TITLE, program=program)
        # The frame that wrote the file has been drawn by the next paint.
        time.sleep(1.0)
        return self.xserver.screenshot(name + ".png", wid)

    def test_cut_down_fonts_draw_as_the_full_ones(self):
        built = os.environ.get("TAVRIN_FONTS_BUILD_DIR", "")
        if not built or not os.path.isfile(os.path.join(built, FONT_FILES[0])):
            self.skipTest("the build made no cut-down fonts (fonttools missing)")
        full = self.shot("fonts-full", SYSTEM_FONTS)
        cut = self.shot("fonts-cut", built)
        # Text is there: six blocks of two lines of 20 px letters.
        self.assertGreater(dark_pixels(cut), 20000, "no text drawn: " + cut)
        compare = subprocess.run(["compare", "-metric", "AE", full, cut, "null:"],
                                 capture_output=True, text=True)
        self.assertEqual(compare.stderr.strip(), "0",
                         "pixels that differ between %s and %s" % (full, cut))
        for name in FONT_FILES:
            self.assertLess(os.path.getsize(os.path.join(built, name)),
                            os.path.getsize(os.path.join(SYSTEM_FONTS, name)) / 2, name)
