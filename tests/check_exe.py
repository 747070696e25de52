#!/usr/bin/env python3
"""Checks what a user's Windows sees of the built program before it runs a line of it:
the PE headers, the DLLs it imports and the resources it carries.
Usage: check_exe.py PROGRAM.exe"""
import struct
import sys
import unittest

EXE = None

# DLLs that every Windows since Vista has; the program must need nothing else.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
    "ntdll.dll", "shell32.dll", "user32.dll", "ws2_32.dll", "wsock32.dll",
}
RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_MANIFEST = 3, 5, 14, 24
IDD_MAIN, IDI_MAIN = 101, 103
LANG_ZH_CN = 2052


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, nsections, _, _, _, opt_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", data, opt + 68)
        ndirs = struct.unpack_from("<I", data, opt + 92)[0]
        self.dirs = [struct.unpack_from("<II", data, opt + 96 + 8 * i) for i in range(ndirs)]
        self.sections = []
        for i in range(nsections):
            at = opt + opt_size + 40 * i
            vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for vaddr, size, rawptr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rawptr + rva - vaddr
        raise ValueError(f"RVA {rva:#x} is in no section")

    def cstring(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def imports(self):
        rva = self.dirs[1][0]
        names = []
        while True:
            desc = struct.unpack_from("<IIIII", self.data, self.offset(rva))
            if not any(desc):
                return names
            names.append(self.cstring(desc[3]))
            rva += 20

    def resources(self):
        """{(type, name, language): bytes} for every resource with numeric ids."""
        base = self.dirs[2][0]
        found = {}

        def walk(rva, path):
            at = self.offset(base + rva)
            named, ids = struct.unpack_from("<HH", self.data, at + 12)
            for i in range(named + ids):
                ident, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
                key = path + (ident if not ident & 0x80000000 else None,)
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, key)
                else:
                    data_rva, size = struct.unpack_from("<II", self.data, self.offset(base + target))
                    start = self.offset(data_rva)
                    found[key] = self.data[start:start + size]

        walk(0, ())
        return found

    def resource(self, rtype, name):
        """(language, bytes) of the one resource of that type and id."""
        hits = [(k[2], v) for k, v in self.resources().items() if k[:2] == (rtype, name)]
        if len(hits) != 1:
            raise AssertionError(f"{len(hits)} resources of type {rtype}, id {name}")
        return hits[0]


class ExeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(EXE, "rb") as f:
            cls.pe = Pe(f.read())

    def test_is_a_32_bit_gui_program(self):
        self.assertEqual(self.pe.machine, 0x14C)  # i386
        self.assertEqual(self.pe.magic, 0x10B)  # PE32
        self.assertEqual(self.pe.subsystem, 2)  # Windows GUI
        self.assertTrue(self.pe.characteristics & 0x0002, "not marked executable")

    def test_imports_only_system_dlls(self):
        imports = {name.lower() for name in self.pe.imports()}
        self.assertTrue(imports)
        self.assertEqual(imports - SYSTEM_DLLS, set())

    def test_has_aslr_and_dep(self):
        self.assertTrue(self.pe.dll_characteristics & 0x0040, "no DYNAMIC_BASE")
        self.assertTrue(self.pe.dll_characteristics & 0x0100, "no NX_COMPAT")

    def test_manifest_asks_for_common_controls_6(self):
        _, manifest = self.pe.resource(RT_MANIFEST, 1)
        text = manifest.decode("utf-8")
        self.assertIn('name="Microsoft.Windows.Common-Controls"', text)
        self.assertIn('version="6.0.0.0"', text)
        self.assertNotIn("requestedExecutionLevel", text)

    def test_icon_is_one_32_by_32_image_in_16_colours(self):
        _, group = self.pe.resource(RT_GROUP_ICON, IDI_MAIN)
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 1))
        width, height, colours, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
        self.assertEqual((width, height, colours), (32, 32, 16))
        _, image = self.pe.resource(RT_ICON, icon_id)
        # The image itself: a DIB twice as high as the icon (picture and mask), 4 bits a pixel.
        _, w, h, _, bpp = struct.unpack_from("<IiiHH", image, 0)
        self.assertEqual((w, h, bpp), (32, 64, 4))

    def test_main_dialog_is_in_simplified_chinese(self):
        language, _ = self.pe.resource(RT_DIALOG, IDD_MAIN)
        self.assertEqual(language, LANG_ZH_CN)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    EXE = sys.argv.pop()
    unittest.main(verbosity=2)
