"""What the fault tests of files replaced in one step need to know of this
machine: whether a private tmpfs can be mounted, whether a folder's file
system makes files without a name, and which such files a process has
open."""
import os
import shutil
import subprocess
import tempfile


def namespaces_missing():
    """Why a private tmpfs cannot be mounted here, or None."""
    if not shutil.which("unshare"):
        return "unshare is not installed"
    folder = tempfile.mkdtemp(prefix="tavrin-ns-")
    try:
        r = subprocess.run(["unshare", "-rm", "sh", "-c", 'mount -t tmpfs -o size=1m tmpfs "$0"', folder],
                           capture_output=True, text=True)
        return None if r.returncode == 0 else "no private mount namespace: " + r.stderr.strip()
    finally:
        os.rmdir(folder)


def makes_unnamed_files(folder):
    """Whether FOLDER's file system makes files without a name (O_TMPFILE),
    which new files are written into where it can."""
    try:
        fd = os.open(folder, os.O_TMPFILE | os.O_RDWR, 0o600)
    except (OSError, AttributeError):
        return False
    os.close(fd)
    return True


def unnamed_sizes(pid, folder):
    """The sizes of the files without a name below FOLDER that process PID has open."""
    sizes = []
    fds = "/proc/%d/fd" % pid
    try:
        names = os.listdir(fds)
    except OSError:
        return sizes
    for n in names:
        try:
            target = os.readlink(os.path.join(fds, n))
            if target.startswith(os.path.realpath(folder) + "/") and target.endswith(" (deleted)"):
                sizes.append(os.stat(os.path.join(fds, n)).st_size)
        except OSError:
            pass
    return sizes
