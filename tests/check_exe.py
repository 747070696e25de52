#!/usr/bin/python3
"""Checks what a user's Windows sees of the built program before it runs a line of it:
the PE headers and their hardening flags, the DLLs and functions it imports, and the
resources it carries, each against what it must be, written out here. Reads the PE with Debian's
pefile, which belongs to Debian's own /usr/bin/python3.
Usage: check_exe.py --version=X.Y.Z --description=TEXT [--budget=BYTES] PROGRAM.exe [NM LIBRARY.a...]
The version is the project's, and the description the program's own, which the version
resource must give; with a budget, the file may be no larger. With NM and our own
static libraries, also checks that their functions that hold buffers check a stack
canary."""
import os
import re
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import pefile

EXE = None
BUDGET = None
VERSION = None
DESCRIPTION = None
NM = None
LIBRARIES = []

# What the import table may name, DLL by DLL: every function that the programs import, or
# are about to (a lookup over both address families, a wait that pumps the window's
# messages, a resolver's thread), each with the first Windows that Microsoft's page of the
# function gives as its "Minimum supported client". Windows XP's DLLs export every one; any
# other import fails the check by name, until its page has been read and it is added here,
# or it is looked up at run time (LOOKED_UP_AT_RUN_TIME). The DLLs are known DLLs on every
# Windows from 7 to 11 (the loader takes them from the system's folder, never from the
# program's), but for Common Controls, which the manifest's side-by-side assembly brings
# from the system's store. Any other DLL would be looked for beside the program first: in
# Downloads, say.
W2000, XP = "Windows 2000 Professional", "Windows XP"
# Most Winsock pages give "Windows 8.1, Windows Vista", the oldest Windows that they were last
# written for, and Windows Server 2003 as the server; Winsock's overview says that Windows
# Sockets 2 "can be used on all Windows platforms", and that its pages say where a platform
# lacks a function. The functions that Vista brought give Windows Server 2008 as the server
# (inet_pton, WSAPoll).
WINSOCK_2 = "Windows 8.1, Windows Vista; Windows Server 2003 (Windows Sockets 2)"
IMPORTABLE = {
    "advapi32.dll": {"GetTokenInformation": XP, "OpenProcessToken": XP},
    # Its page gives Windows Vista and says what the function does with Common Controls 5
    # (Windows 95's classes) and with 6, XP's, which the manifest names.
    "comctl32.dll": {"InitCommonControls": "Windows Vista (Comctl32 5 and 6)"},
    "gdi32.dll": {"SelectObject": W2000},
    "kernel32.dll": {
        "CancelIo": XP, "CloseHandle": W2000, "CreateEventW": XP, "CreateThread": XP, "DuplicateHandle": W2000,
        "ExitProcess": XP,
        "FileTimeToSystemTime": XP, "FormatMessageW": XP, "GetCommandLineW": XP, "GetCurrentProcess": XP,
        "GetCurrentProcessId": XP, "GetCurrentThreadId": XP, "GetLastError": XP, "GetLocalTime": W2000,
        "GetModuleFileNameW": XP, "GetModuleHandleW": XP, "GetProcAddress": XP, "GetProcessHeap": XP,
        "GetSystemDirectoryW": W2000, "GetSystemTimeAsFileTime": W2000, "GetTickCount": W2000,
        "HeapAlloc": XP, "HeapFree": XP, "InterlockedDecrement": XP, "InterlockedIncrement": XP,
        "LoadLibraryW": XP, "LocalFree": XP, "QueryPerformanceCounter": W2000,
        "QueryPerformanceFrequency": W2000, "SetEvent": XP, "SetLastError": XP, "SetSystemTime": W2000,
        "TerminateProcess": XP, "WaitForSingleObject": XP, "lstrcatW": W2000, "lstrcmpW": W2000,
        "lstrcpynW": W2000, "lstrlenW": W2000,
    },
    # What a compiler may call for a copy or a fill (LLVM does): the C runtime's, which no
    # page dates; msvcrt.dll has had them since Windows 95.
    "msvcrt.dll": {"memcpy": "the C runtime", "memset": "the C runtime"},
    "user32.dll": {
        "CreateWindowExW": W2000, "DefWindowProcW": W2000, "DialogBoxParamW": W2000, "DispatchMessageW": W2000,
        "DrawTextW": W2000, "EndDialog": W2000, "EnumThreadWindows": W2000, "GetAncestor": W2000, "GetClassNameW": W2000,
        "GetDC": W2000, "GetDlgCtrlID": W2000, "GetDlgItem": W2000, "GetParent": W2000, "GetPropW": W2000,
        "GetWindow": W2000, "GetWindowLongW": W2000, "GetWindowRect": W2000, "GetWindowThreadProcessId": W2000,
        "IsDialogMessageW": W2000, "IsWindowVisible": W2000, "KillTimer": W2000, "LoadIconW": W2000,
        "MapWindowPoints": W2000, "MessageBoxW": W2000, "MsgWaitForMultipleObjectsEx": W2000, "OffsetRect": W2000,
        "PeekMessageW": W2000, "PostMessageW": W2000, "PostQuitMessage": W2000, "RegisterClassW": W2000, "ReleaseDC": W2000,
        "RemovePropW": W2000, "SendDlgItemMessageW": W2000, "SendMessageW": W2000, "SetDlgItemTextW": W2000,
        "SetForegroundWindow": W2000, "SetPropW": W2000, "SetTimer": W2000, "SetWindowLongW": W2000,
        "SetWindowPos": W2000, "SetWindowTextW": W2000, "TranslateMessage": W2000, "UpdateWindow": W2000,
        "wsprintfW": W2000,
    },
    "ws2_32.dll": {
        "WSACleanup": WINSOCK_2,
        "WSAEnumNetworkEvents": WINSOCK_2, "WSAEventSelect": WINSOCK_2, "WSAGetLastError": WINSOCK_2,
        "WSAGetOverlappedResult": WINSOCK_2, "WSARecvFrom": WINSOCK_2, "WSASetLastError": WINSOCK_2,
        "WSASocketW": WINSOCK_2, "WSAStartup": WINSOCK_2, "closesocket": WINSOCK_2, "connect": WINSOCK_2,
        # freeaddrinfo's page gives Windows Vista; it frees what getaddrinfo gives, whose page
        # gives Windows XP and says it was added to XP's Ws2_32.dll.
        "freeaddrinfo": WINSOCK_2, "getaddrinfo": XP, "getsockopt": WINSOCK_2, "htons": WINSOCK_2,
        "inet_addr": WINSOCK_2, "ntohl": WINSOCK_2, "recv": WINSOCK_2, "send": WINSOCK_2,
        "socket": WINSOCK_2,
    },
}
IMPORTABLE_DLLS = set(IMPORTABLE)
# What the programs look up at run time (GetProcAddress) instead of importing, and why: an
# import that XP's DLL lacks keeps XP from starting the program at all, and a DLL that is
# loaded only when it is needed is loaded by its full path in the system's folder.
LOOKED_UP_AT_RUN_TIME = {
    "GetSystemTimePreciseAsFileTime": "kernel32's from Windows 8 on (ntp/system_clock.cpp)",
    "SetDefaultDllDirectories": "kernel32's from Windows 8 on, and 7's with KB2533623 (ui/dll_search.cpp)",
    "SetDllDirectoryW": "kernel32's from Windows XP SP1 on (ui/dll_search.cpp)",
    "SystemFunction036": "RtlGenRandom, advapi32's on XP, which newer Windows forward to cryptbase.dll: "
                         "taken from cryptbase.dll by its full path where there is one (nettime/system_random.cpp)",
    "ShellExecuteExW": "shell32's, loaded by its full path when 对时 asks for the right (ui/elevation.cpp)",
    "CoInitializeEx": "ole32's, loaded by its full path with shell32 (ui/elevation.cpp)",
    "CoUninitialize": "ole32's, loaded by its full path with shell32 (ui/elevation.cpp)",
}
# What else the file may name: the shell, which the program loads by its full path in
# the system's folder when it asks for the right to set the clock.
SYSTEM_DLLS = IMPORTABLE_DLLS | {"shell32.dll"}
# Named by GCC's start-up code, which uses that DLL's unwinder only when it is loaded
# already: it never loads it. (The programs link no such code; a test program may.)
PROBED_ONLY = {"libgcc_s_dw2-1.dll"}
# What the C runtime's start-up code imports, and nothing else does: the programs start
# without it (ui/main.cpp). A compiler may still call msvcrt's memset and memcpy.
C_RUNTIME_START_UP = {"__getmainargs", "__wgetmainargs", "__set_app_type", "_initterm", "_cexit", "__p__acmdln",
                      "__p__fmode", "_amsg_exit", "__initenv", "_onexit"}
RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_MANIFEST = 3, 5, 14, 24
IDD_MAIN, IDI_MAIN = 101, 103
LANG_ZH_CN = 2052

# Window and control styles, as the platform's headers define them.
WS_POPUP, WS_CHILD, WS_VISIBLE = 0x80000000, 0x40000000, 0x10000000
WS_CAPTION, WS_SYSMENU, WS_GROUP, WS_TABSTOP = 0x00C00000, 0x00080000, 0x00020000, 0x00010000
DS_MODALFRAME, DS_SETFONT, DS_CENTER = 0x80, 0x40, 0x800
BS_PUSHBUTTON, BS_DEFPUSHBUTTON, SS_LEFT = 0, 1, 0
BUTTON, STATIC = 0x80, 0x82  # the predefined classes' atoms in a template

DIALOG_STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT
DIALOG_SIZE = (0, 0, 178, 85)
DIALOG_FONT = (10, "System")
# id, class, text, style, (x, y, w, h): every control a visible child, in tab order.
CONTROLS = [
    (1000, BUTTON, "对时", BS_DEFPUSHBUTTON | WS_TABSTOP, (23, 59, 50, 14)),
    (-1, STATIC, "网络时间：", SS_LEFT | WS_GROUP, (10, 12, 41, 12)),
    (-1, STATIC, "本机时间:", SS_LEFT | WS_GROUP, (11, 35, 38, 13)),
    (1007, STATIC, "Static", SS_LEFT | WS_GROUP, (53, 35, 120, 14)),
    (1006, STATIC, "正在获取网络时间。。。", SS_LEFT | WS_GROUP, (53, 12, 119, 15)),
    (1008, BUTTON, "帮助", BS_PUSHBUTTON | WS_TABSTOP, (106, 59, 50, 14)),
]

ASM = "{urn:schemas-microsoft-com:asm.v1}"
OWN_IDENTITY = {"type": "win32", "version": "1.0.0.0", "processorArchitecture": "x86"}
COMMON_CONTROLS = {
    "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
    "processorArchitecture": "x86", "publicKeyToken": "6595b64144ccf1df", "language": "*",
}

SCN_MEM_EXECUTE, SCN_MEM_WRITE = 0x20000000, 0x80000000

# The load configuration (ui/load_config.cpp): IMAGE_LOAD_CONFIG_DIRECTORY32 up to its
# security cookie, the 64 bytes that the PE format asks of an x86 image for Windows XP and
# older loaders, in the data directory and in the structure's own Size.
IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG = 10
LOAD_CONFIG_XP = "<IIHHIIIIIIIIIIHHII"
LOAD_CONFIG_FIELDS = ("Size TimeDateStamp MajorVersion MinorVersion GlobalFlagsClear GlobalFlagsSet "
                      "CriticalSectionDefaultTimeout DeCommitFreeBlockThreshold DeCommitTotalFreeThreshold "
                      "LockPrefixTable MaximumAllocationSize VirtualMemoryThreshold ProcessHeapFlags "
                      "ProcessAffinityMask CSDVersion DependentLoadFlags EditList SecurityCookie").split()
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800


class Template:
    """A DLGTEMPLATE and its items, as the resource compiler wrote them."""

    def __init__(self, data):
        self.data, self.at = data, 0
        self.style, self.exstyle, count = self.take("<IIH")
        self.rect = self.take("<hhhh")
        self.menu, self.cls, self.caption = self.name(), self.name(), self.name()
        self.font = (self.take("<H")[0], self.name()) if self.style & DS_SETFONT else None
        self.items = []
        for _ in range(count):
            self.at = (self.at + 3) & ~3  # each item starts on a DWORD
            style, exstyle = self.take("<II")
            rect = self.take("<hhhh")
            (ident,) = self.take("<h")
            cls, text = self.name(), self.name()
            (extra,) = self.take("<H")
            self.at += extra
            self.items.append((ident, cls, text, style, exstyle, rect))

    def take(self, fmt):
        values = struct.unpack_from(fmt, self.data, self.at)
        self.at += struct.calcsize(fmt)
        return values

    def name(self):
        """A string or an 0xFFFF-led ordinal."""
        (first,) = struct.unpack_from("<H", self.data, self.at)
        if first == 0xFFFF:
            self.at += 4
            return struct.unpack_from("<H", self.data, self.at - 2)[0]
        end = self.at
        while struct.unpack_from("<H", self.data, end)[0]:
            end += 2
        text = self.data[self.at:end].decode("utf-16-le")
        self.at = end + 2
        return text


class ExeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def resource(self, rtype, name):
        """(language, bytes) of the one resource of that type and id."""
        hits = []
        for t in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for n in t.directory.entries if t.id == rtype else []:
                for lang in n.directory.entries if n.id == name else []:
                    entry = lang.data.struct
                    hits.append((lang.id, self.pe.get_data(entry.OffsetToData, entry.Size)))
        self.assertEqual(len(hits), 1, f"resources of type {rtype}, id {name}")
        return hits[0]

    def imports(self):
        """{DLL: [function]}, an import by ordinal as "#N"."""
        return {e.dll.decode().lower(): [i.name.decode() if i.name else f"#{i.ordinal}" for i in e.imports]
                for e in self.pe.DIRECTORY_ENTRY_IMPORT}

    def test_is_a_32_bit_gui_program(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"])
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
        self.assertTrue(self.pe.FILE_HEADER.IMAGE_FILE_EXECUTABLE_IMAGE)

    def test_subsystem_version_runs_on_xp_and_7(self):
        # XP's loader takes up to 5.1, and 7's up to 6.1; below 4.0 is another era.
        version = (self.pe.OPTIONAL_HEADER.MajorSubsystemVersion, self.pe.OPTIONAL_HEADER.MinorSubsystemVersion)
        self.assertTrue((4, 0) <= version <= (5, 1), version)

    def test_imports_only_system_dlls(self):
        imports = set(self.imports())
        self.assertTrue(imports)
        self.assertEqual(imports - IMPORTABLE_DLLS, set())

    def test_imports_only_what_windows_xp_exports(self):
        # An import that the system's DLL lacks keeps the program from starting at all, with
        # the loader's box and not a line of the program's.
        faults = []
        for dll, names in sorted(self.imports().items()):
            for name in names:
                if name in LOOKED_UP_AT_RUN_TIME:
                    faults.append(f"{dll}!{name} is imported: it is {LOOKED_UP_AT_RUN_TIME[name]}, and looked "
                                  "up at run time")
                elif name not in IMPORTABLE.get(dll, {}):
                    faults.append(f"{dll}!{name} is not among the imports that Windows XP's {dll} exports "
                                  "(IMPORTABLE): if its page's minimum supported client is XP or older, add it "
                                  "there; if not, look it up at run time")
        if faults:
            self.fail("\n".join(faults))

    def test_names_no_dll_but_system_ones(self):
        # A DLL that something loads by name has no entry in the import table: its name is
        # in the file all the same.
        names = {m.decode().lower() for m in re.findall(rb"[A-Za-z0-9_-]+\.dll", self.pe.__data__[:], re.I)}
        self.assertTrue(set(self.imports()) <= names)
        self.assertEqual(names - SYSTEM_DLLS - PROBED_ONLY, set())

    def test_has_aslr_with_relocations(self):
        self.assertTrue(self.pe.OPTIONAL_HEADER.IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, "no DYNAMIC_BASE")
        self.assertFalse(self.pe.FILE_HEADER.IMAGE_FILE_RELOCS_STRIPPED, "relocations stripped")
        reloc = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        self.assertGreater(reloc.Size, 0, "no relocations: the loader cannot move the image")
        self.assertTrue(any(s.Name.rstrip(b"\0") == b".reloc" and s.SizeOfRawData for s in self.pe.sections))

    def test_has_dep(self):
        self.assertTrue(self.pe.OPTIONAL_HEADER.IMAGE_DLLCHARACTERISTICS_NX_COMPAT, "no NX_COMPAT")

    def test_declares_no_seh(self):
        self.assertTrue(self.pe.OPTIONAL_HEADER.IMAGE_DLLCHARACTERISTICS_NO_SEH, "no NO_SEH")

    def test_load_configuration_limits_the_imports_to_the_system_folder(self):
        # Windows 10 1607 and later resolve the import table with DependentLoadFlags' search;
        # every field that an older loader reads is 0, as with no directory at all.
        entry = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG]
        self.assertNotEqual(entry.VirtualAddress, 0, "no load configuration directory")
        self.assertEqual(entry.Size, struct.calcsize(LOAD_CONFIG_XP), "the directory's size, which XP checks")
        self.assertEqual(entry.VirtualAddress % 4, 0, "the load configuration is not on a 4-byte boundary")
        section = self.pe.get_section_by_rva(entry.VirtualAddress)
        self.assertIsNotNone(section, "the load configuration lies in no section")
        name = section.Name.rstrip(b"\0").decode()
        self.assertEqual(section.Characteristics & (SCN_MEM_EXECUTE | SCN_MEM_WRITE), 0,
                         f"the load configuration lies in {name}, which is writable or executable")
        fields = dict(zip(LOAD_CONFIG_FIELDS, struct.unpack(
            LOAD_CONFIG_XP, self.pe.get_data(entry.VirtualAddress, struct.calcsize(LOAD_CONFIG_XP)))))
        expected = dict.fromkeys(LOAD_CONFIG_FIELDS, 0)
        expected.update(Size=struct.calcsize(LOAD_CONFIG_XP), DependentLoadFlags=LOAD_LIBRARY_SEARCH_SYSTEM32)
        self.assertEqual(fields, expected)

    def test_no_section_is_writable_and_executable(self):
        for s in self.pe.sections:
            both = s.Characteristics & (SCN_MEM_EXECUTE | SCN_MEM_WRITE) == SCN_MEM_EXECUTE | SCN_MEM_WRITE
            name = s.Name.rstrip(b"\0").decode()
            self.assertFalse(both, f"{name} is writable and executable")

    def test_starts_without_the_c_runtime(self):
        # Its start-up code would run before the program's first line, and seeded the
        # canary by loading a crypto provider.
        imported = {name for names in self.imports().values() for name in names}
        self.assertEqual(imported & C_RUNTIME_START_UP, set())
        advapi = self.imports().get("advapi32.dll", [])
        self.assertNotIn("CryptAcquireContextA", advapi)

    def test_seeds_its_stack_canary_from_the_system(self):
        # The canary is the program's own, seeded at start from RtlGenRandom, which it
        # looks up by its export name (ui/stack_guard.cpp; the run is tested elsewhere).
        self.assertIn(b"SystemFunction036\0", self.pe.__data__[:], "no lookup of RtlGenRandom")

    def test_within_its_size_budget(self):
        if BUDGET is None:
            self.skipTest("no budget given")
        size = os.path.getsize(EXE)
        self.assertLessEqual(size, BUDGET, f"{size} B, {size - BUDGET} B over the budget of {BUDGET} B")

    def test_functions_with_buffers_check_the_canary(self):
        if not LIBRARIES:
            self.skipTest("no libraries given")
        for library in LIBRARIES:
            symbols = subprocess.run([NM, "-u", library], check=True, stdout=subprocess.PIPE, text=True).stdout
            self.assertIn("__stack_chk_fail", symbols, f"{library}: no function checks a canary")

    def test_manifest_names_itself_and_common_controls_6(self):
        language, manifest = self.resource(RT_MANIFEST, 1)
        self.assertEqual(language, LANG_ZH_CN)
        root = ET.fromstring(manifest)
        own = root.find(f"{ASM}assemblyIdentity")
        self.assertIsNotNone(own)
        self.assertTrue(own.get("name"))
        self.assertEqual({k: own.get(k) for k in OWN_IDENTITY}, OWN_IDENTITY)
        deps = root.findall(f"{ASM}dependency/{ASM}dependentAssembly/{ASM}assemblyIdentity")
        self.assertEqual([dict(d.attrib) for d in deps], [COMMON_CONTROLS])
        # No execution level: the program runs without elevation, and Windows asks nothing.
        self.assertNotIn(b"requestedExecutionLevel", manifest)
        self.assertNotIn(b"trustInfo", manifest)

    def test_version_resource_names_the_program(self):
        # What the consent prompt (the description), Task Manager and a firewall show:
        # in Chinese (Simplified, PRC), as UTF-16, and no company that is not real.
        self.assertTrue(hasattr(self.pe, "VS_FIXEDFILEINFO"), "no version resource")
        tables = [(t.LangID, t.entries) for info in self.pe.FileInfo for x in info
                  for t in getattr(x, "StringTable", [])]
        self.assertEqual(len(tables), 1, tables)
        language, strings = tables[0]
        self.assertEqual(language, b"080404b0")
        strings = {k.decode(): v.decode("utf-8") for k, v in strings.items()}
        self.assertEqual(strings, {
            "FileDescription": DESCRIPTION,
            "ProductName": "Tiqora",
            "OriginalFilename": os.path.basename(EXE),
            "FileVersion": VERSION,
            "ProductVersion": VERSION,
        })
        translations = [x.Var[0].entry for info in self.pe.FileInfo for x in info if hasattr(x, "Var")]
        self.assertEqual(translations, [{b"Translation": "0x0804 0x04b0"}])
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        major, minor, patch = (int(n) for n in VERSION.split("."))
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (major << 16 | minor, patch << 16))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (major << 16 | minor, patch << 16))
        self.assertEqual(fixed.FileType, 1, "not an application (VFT_APP)")

    def test_icon_is_one_32_by_32_image_in_16_colours(self):
        _, group = self.resource(RT_GROUP_ICON, IDI_MAIN)
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 1))
        width, height, colours, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
        self.assertEqual((width, height, colours), (32, 32, 16))
        _, image = self.resource(RT_ICON, icon_id)
        # The image itself: a DIB twice as high as the icon (picture and mask), 4 bits a pixel.
        _, w, h, _, bpp = struct.unpack_from("<IiiHH", image, 0)
        self.assertEqual((w, h, bpp), (32, 64, 4))

    def test_main_dialog_is_the_designed_template(self):
        language, data = self.resource(RT_DIALOG, IDD_MAIN)
        self.assertEqual(language, LANG_ZH_CN)
        dialog = Template(data)
        self.assertEqual(hex(dialog.style), hex(DIALOG_STYLE))
        self.assertEqual(dialog.exstyle, 0)
        self.assertEqual(dialog.rect, DIALOG_SIZE)
        self.assertEqual((dialog.menu, dialog.cls), ("", ""), "a menu or a class of its own")
        self.assertEqual(dialog.font, DIALOG_FONT)
        self.assertEqual(len(dialog.items), len(CONTROLS))
        for (ident, cls, text, style, rect), item in zip(CONTROLS, dialog.items):
            with self.subTest(text=text):
                self.assertEqual(item, (ident, cls, text, WS_CHILD | WS_VISIBLE | style, 0, rect))


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) > 2 and args[2].startswith("--budget="):
        BUDGET = int(args.pop(2).split("=", 1)[1])
    if (len(args) < 3 or len(args) == 4 or not args[0].startswith("--version=")
            or not args[1].startswith("--description=")):
        sys.exit(__doc__)
    VERSION = args[0].split("=", 1)[1]
    DESCRIPTION = args[1].split("=", 1)[1]
    EXE = args[2]
    if len(args) > 4:
        NM, LIBRARIES = args[3], args[4:]
    del sys.argv[1:]
    unittest.main(verbosity=2)
