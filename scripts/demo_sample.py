#!/usr/bin/python3
"""The demos' sample game and the story told with it: a client of a few hundred files (Chinese names, a
package archive, one large pak), the maker's next release (a few files and a part of the pak changed), the
damage a repair mends, and what nginx sent for each stage, read from its access log.

Used by scripts/demo.sh (as a program) and by the window demo in tests/gui/gui_tests.py (as a module):

    demo_sample.py client GAME             writes the client (without Launcher.exe) into GAME
    demo_sample.py update GAME             changes GAME into the next release; says what changed
    demo_sample.py damage INSTALLED        damages an installed copy; says what
    demo_sample.py served LOG FROM GAME    what nginx's combined-format LOG says it sent after byte FROM
"""
import os
import random
import re
import sys
import urllib.parse
import zipfile

PAK = "数据/世界地图_world.pak"
PAK_SIZE = 12 * 1048576
ARCHIVE = "qzrt-package-1.zip"
# The part of the pak the next release rewrites, and the part the damage overwrites.
PAK_CHANGE = (4 * 1048576, 1048576)
PAK_DAMAGE = (8 * 1048576, 65536)
MISSING = "资源/界面/按钮_07.png"


def client():
    """Name to content of every file of the first release but the package archive and the launcher."""
    rng = random.Random(20240601)
    files = {}
    for i in range(160):
        files["地图/区域 %02d/地块_%03d.map" % (i // 20, i)] = rng.randbytes(rng.randint(200, 20000))
    for i in range(80):
        files["音效/技能/effect_%03d.ogg" % i] = rng.randbytes(rng.randint(1000, 60000))
    for i in range(40):
        files["资源/界面/按钮_%02d.png" % i] = rng.randbytes(rng.randint(500, 30000))
    for i in range(20):
        files["config/profile_%02d.ini" % i] = ("[Profile]\nid=%d\nname=玩家%d\n" % (i, i)).encode()
    files["bin/game.dll"] = rng.randbytes(1048576)
    files["readme.txt"] = "Tarvo 客户端 1.0\n".encode()
    files[PAK] = rng.randbytes(PAK_SIZE)
    return files


def packages():
    """The package archive's name to its items' names and contents."""
    items = {"patch/scripts/quest_%02d.lua" % i: ("-- quest %d\nreturn { id = %d }\n" % (i, i)).encode() * 20
             for i in range(15)}
    items.update({"language/中文/字符串_%d.txt" % i: ("文本 %d\n" % i).encode() * 50 for i in range(10)})
    items["patch/version.txt"] = b"1.0.1\n"
    return {ARCHIVE: items}


def update(files):
    """The next release's new and changed files (name to content), given the first release's files."""
    rng = random.Random(20240602)
    pak = bytearray(files[PAK])
    start, length = PAK_CHANGE
    pak[start:start + length] = rng.randbytes(length)
    return {"readme.txt": "Tarvo 客户端 1.1\n".encode(),
            "config/profile_03.ini": "[Profile]\nid=3\nname=玩家3\nlevel=2\n".encode(),
            "资源/界面/按钮_12.png": rng.randbytes(24000),
            "地图/区域 06/新地块_160.map": rng.randbytes(18000),
            PAK: bytes(pak)}


def damage(installed):
    """Overwrites a part of the installed pak and deletes one image; what was done, in lines."""
    start, length = PAK_DAMAGE
    with open(os.path.join(installed, PAK), "r+b") as f:
        f.seek(start)
        f.write(b"\0" * length)
    os.remove(os.path.join(installed, MISSING))
    return ["%s: %s overwritten with zeros at %s" % (PAK, size(length), size(start)),
            "%s: deleted" % MISSING]


def write(root, files):
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def write_archives(root):
    for archive, items in packages().items():
        with zipfile.ZipFile(os.path.join(root, archive), "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in items.items():
                z.writestr(name, data)


def size(n):
    if n >= 1048576:
        return "%.1f MB" % (n / 1048576.0)
    return "%.1f KB" % (n / 1024.0) if n >= 1024 else "%d bytes" % n


def counted(n, noun):
    return "%d %s%s" % (n, noun, "" if n == 1 else "s")


def served_report(requests, game):
    """Lines saying what nginx sent of the release's files: requests is (status, body bytes, decoded path) of
    each request; game is the maker's folder of the release served (for the sizes)."""
    per_file = {}
    maps = [0, 0]  # the block maps of large files: requests, bytes
    for status, sent, path in requests:
        if not 200 <= status < 300:
            continue
        if "/_blockmaps/" in path:
            maps = [maps[0] + 1, maps[1] + sent]
        elif path.startswith("/files/"):
            name = path[len("/files/"):]
            count, total = per_file.get(name, (0, 0))
            per_file[name] = (count + 1, total + sent)
    total = sum(sent for _, sent in per_file.values())
    lines = ["nginx sent %s in %s for %s (access log)" %
             (size(total), counted(sum(c for c, _ in per_file.values()), "request"), counted(len(per_file), "file"))]
    if maps[0]:
        lines.append("and %s in %s for block maps of large files" % (size(maps[1]), counted(maps[0], "request")))
    if PAK in per_file:
        whole = os.path.getsize(os.path.join(game, PAK))
        sent = per_file[PAK][1]
        how = "the whole file" if sent >= whole else "only the blocks it needed"
        lines.append("of the pak %s (%s) it sent %s in %s: %s" %
                     (PAK, size(whole), size(sent), counted(per_file[PAK][0], "request"), how))
    for name in sorted(per_file):
        if name != PAK and len(per_file) <= 12:
            lines.append("  %s: %s" % (name, size(per_file[name][1])))
    return lines


COMBINED = re.compile(r'"[A-Z]+ (\S+) HTTP/[\d.]+" (\d{3}) (\d+) ')


def read_combined(log, start):
    """(status, body bytes, decoded path) of each request nginx logged after byte start of log."""
    found = []
    with open(log, "rb") as f:
        f.seek(start)
        for line in f.read().decode("utf-8", "replace").splitlines():
            m = COMBINED.search(line)
            if m:
                found.append((int(m.group(2)), int(m.group(3)), urllib.parse.unquote(m.group(1))))
    return found


def main(argv):
    command = argv[1]
    if command == "client":
        write(argv[2], client())
        write_archives(argv[2])
    elif command == "update":
        changed = update(client())
        new = [name for name in changed if not os.path.exists(os.path.join(argv[2], name))]
        write(argv[2], changed)
        start, length = PAK_CHANGE
        for name in sorted(changed):
            what = ("%s rewritten at %s" % (size(length), size(start)) if name == PAK else
                    "new" if name in new else "changed")
            print("  %s: %s" % (name, what))
    elif command == "damage":
        for line in damage(argv[2]):
            print("  " + line)
    elif command == "served":
        for line in served_report(read_combined(argv[2], int(argv[3])), argv[4]):
            print(line)
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
