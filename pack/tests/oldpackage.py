"""Packages as the old program wrote them, for tavrin-pack's tests and its
benchmark."""
import zipfile


def old_package(path, entries):
    """A ZIP at PATH of ENTRIES (name, bytes) whose names are stored in
    CP1251 without the UTF-8 flag, as the old program wrote them: written
    under ASCII stand-ins of the same length, which are then replaced by the
    names' bytes. Names beyond ASCII take at least four bytes."""
    stand_ins = {}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i, (name, data) in enumerate(entries):
            raw = name.encode("cp1251")
            if raw.isascii():
                z.writestr(name, data)
                continue
            assert len(raw) >= 4, name
            stand_in = ("Q%03d" % i).encode() + b"q" * (len(raw) - 4)
            stand_ins[stand_in] = raw
            z.writestr(stand_in.decode("ascii"), data)
    with open(path, "rb") as f:
        image = f.read()
    for stand_in, raw in stand_ins.items():
        assert image.count(stand_in) == 2, (path, raw)
        image = image.replace(stand_in, raw)
    with open(path, "wb") as f:
        f.write(image)
