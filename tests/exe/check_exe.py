#!/usr/bin/python3
"""Checks built Windows executables without running them.

    check_exe.py --machine i386|amd64 [--stripped]
        [--tavrel PATH --tavrel-manifest PATH --tavrel-icon PATH] [--exe PATH ...]
        [--loads-at-start DLL,...] [--loads-on-demand DLL,...]

Every executable given gets the general checks: machine type, graphical
subsystem, an import table and delay-import descriptors that name only DLLs
the system always loads from its own folder, and sections on page boundaries
in the file; 32-bit ones also the large-address-aware flag. --loads-at-start
names exactly the DLLs the import table of each --exe may name (loaded before
its first instruction), --loads-on-demand exactly those it delay-loads. --stripped adds that no debug section is left;
--tavrel adds the checks of Tavrel's manifest, version record and icon: the
manifest and the icon's image the same bytes as the files its build was given,
and each with the settings and form Tavrel needs. Prints one line per check and
exits 1 if any failed.

Needs pefile, which Debian's python3-pefile installs for /usr/bin/python3.
"""

import argparse
import os
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

MACHINES = {"i386": 0x014C, "amd64": 0x8664}

# Wine maps an image whose sections start on page boundaries in the file, and
# reads any other whole into memory at load: Ombrix's payload would be read
# before its first window.
PAGE = 0x1000

# The tools are started from the game's folder, and Tavrel with administrator
# rights: a DLL dropped beside the executable would be loaded in place of the
# system's own for any import not on this list. Windows takes these names from
# its KnownDLLs section and never searches the application folder for them.
KNOWN_DLLS = frozenset("""
    kernel32 user32 gdi32 advapi32 shell32 ole32 oleaut32 comdlg32 msvcrt
    shlwapi imm32 ws2_32 rpcrt4 sechost setupapi psapi normaliz nsi wldap32
    imagehlp difxapi clbcatq combase coml2 msctf shcore gdiplus
""".split())

# Import names of the compiler's runtime DLLs: their presence means the static
# link flags were lost, and the program would not start on a player's machine.
RUNTIME_DLL_PREFIXES = ("libstdc++", "libgcc", "libwinpthread")

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24

TAVREL_VERSION = "1.0.0.0"
TAVREL_TRANSLATION = (0x0411, 932)
TAVREL_STRING_TABLE = "041103A4"
# The fields a version record usually carries; Tavrel's have to be there, empty.
USUAL_EMPTY_STRINGS = (
    "CompanyName", "FileDescription", "InternalName", "LegalCopyright",
    "LegalTrademarks", "OriginalFilename", "ProductName", "Comments",
)


class CheckFailed(Exception):
    pass


class Report:
    def __init__(self):
        self.failures = 0

    def run(self, label, check, *args):
        """Runs one check; a check returns a detail text or raises CheckFailed.
        A malformed executable fails the check instead of stopping the run."""
        try:
            detail = check(*args)
        except CheckFailed as e:
            self.fail(label, str(e))
        except Exception as e:  # a parse error is a finding, not a crash
            self.fail(label, "%s: %s" % (type(e).__name__, e))
        else:
            print("PASS %s: %s" % (label, detail))

    def fail(self, label, detail):
        self.failures += 1
        print("FAIL %s: %s" % (label, detail))


# ---- general checks ---------------------------------------------------------

def check_machine(pe, machine):
    actual = pe.FILE_HEADER.Machine
    if actual != MACHINES[machine]:
        names = {v: k for k, v in MACHINES.items()}
        raise CheckFailed("expected %s, found %s" % (machine, names.get(actual, hex(actual))))
    return machine


def check_subsystem(pe):
    if pe.OPTIONAL_HEADER.Subsystem != pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]:
        raise CheckFailed("not a graphical program (subsystem %d)" % pe.OPTIONAL_HEADER.Subsystem)
    return "graphical"


def start_imported_dlls(pe):
    """The DLLs of the import table, which the system loads before the
    program's first instruction."""
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
    ])
    return [entry.dll.decode("ascii", "replace")
            for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]


def ascii_z(pe, rva, limit=256):
    """The NUL-terminated printable ASCII text at rva, or None."""
    try:
        data = pe.get_data(rva, limit)
    except pefile.PEFormatError:
        return None
    end = data.find(b"\0")
    if end <= 0 or any(b < 0x20 or b > 0x7E for b in data[:end]):
        return None
    return data[:end].decode("ascii")


def delay_descriptors(pe):
    """(DLL name, RVA of its import names, RVA of its import pointers) of each
    delay-import descriptor, which the program loads at the first call of one
    of its functions. GNU ld 2.40 does not fill in the header's delay-import
    directory, so the descriptors (ImgDelayDescr: RVA attributes 1, then the
    RVAs of the DLL's name, its module handle, its import pointers and its
    import names, then zeros) are looked for in the image's sections beside
    the code; a record counts only if its name reads as a DLL's and its first
    import name as a function's."""
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]]
    if directory.VirtualAddress:
        raise CheckFailed("the header names a delay-import directory: read it instead")
    size = pe.OPTIONAL_HEADER.SizeOfImage
    pointer = pointer_size(pe)
    found = []
    for section in pe.sections:
        if section.Name.rstrip(b"\0") in (b".rsrc", b".reloc") or \
                section.Name.startswith(b".debug") or section.Name.startswith(b"/"):
            continue
        data = section.get_data()
        at = data.find(b"\1\0\0\0")
        while 0 <= at <= len(data) - 32:
            if at % 4 == 0:
                fields = struct.unpack_from("<8I", data, at)
                name_rva, hmod, iat, int_rva = fields[1:5]
                if (all(0 < v < size for v in (name_rva, hmod, iat, int_rva)) and
                        fields[5:] == (0, 0, 0)):
                    dll = ascii_z(pe, name_rva, 64)
                    entry = read_pointer(pe, int_rva, pointer)
                    if (dll and dll.lower().endswith(".dll") and entry and 0 < entry < size and
                            ascii_z(pe, entry + 2)):
                        found.append((dll, int_rva, iat))
            at = data.find(b"\1\0\0\0", at + 1)
    return found


def pointer_size(pe):
    return 8 if pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS else 4


def read_pointer(pe, rva, size):
    try:
        return int.from_bytes(pe.get_data(rva, size), "little")
    except pefile.PEFormatError:
        return None


def delay_imported_dlls(pe):
    return [dll for dll, _, _ in delay_descriptors(pe)]


def unstubbed_delay_imports(pe):
    """The delay-imported functions whose import pointer does not start out
    at code of the image: the load stub that the pointer names until the
    first call replaces it. A call through such a pointer jumps to wherever
    it points (address 0 when the linker dropped the stub)."""
    size = pointer_size(pe)
    base = pe.OPTIONAL_HEADER.ImageBase
    code = [(s.VirtualAddress, s.VirtualAddress + s.Misc_VirtualSize) for s in pe.sections
            if s.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]]
    bad = []
    for dll, int_rva, iat in delay_descriptors(pe):
        for index in range(100000):
            entry = read_pointer(pe, int_rva + index * size, size)
            if not entry:
                break
            name = ascii_z(pe, entry + 2) or "#%d" % index
            target = (read_pointer(pe, iat + index * size, size) or 0) - base
            if not any(start <= target < end for start, end in code):
                bad.append("%s!%s (0x%x)" % (dll, name, target + base))
    return bad


def imported_dlls(pe):
    return start_imported_dlls(pe) + delay_imported_dlls(pe)


def check_dll_set(found, expected):
    """found (DLL names as the image writes them) is exactly expected (lower
    case, without .dll)."""
    bases = sorted({n.lower()[:-4] if n.lower().endswith(".dll") else n.lower() for n in found})
    if bases != sorted(expected):
        raise CheckFailed("%s, expected %s" % (", ".join(found) or "none", ", ".join(sorted(expected))))
    return ", ".join(found) or "none"


def check_start_imports(pe, expected):
    return check_dll_set(start_imported_dlls(pe), expected)


def check_delay_imports(pe, expected):
    listed = check_dll_set(delay_imported_dlls(pe), expected)
    bad = unstubbed_delay_imports(pe)
    if bad:
        raise CheckFailed("import pointers that do not start at their load stub, so the first "
                          "call jumps there: %s (a caller declared them dllimport, and GNU ld for "
                          "i686 dropped the stubs: cmake/DelayImports.cmake)" % ", ".join(bad))
    return listed + ", every import pointer at its load stub"


def check_imports(pe):
    names = imported_dlls(pe)
    if not start_imported_dlls(pe):
        raise CheckFailed("no import table")
    problems = []
    for name in names:
        low = name.lower()
        base = low[:-4] if low.endswith(".dll") else low
        if low.startswith(RUNTIME_DLL_PREFIXES):
            problems.append("%s (compiler runtime: not linked statically)" % name)
        elif base not in KNOWN_DLLS:
            problems.append("%s (not a KnownDLL: would be searched for in the program's folder)" % name)
    if problems:
        raise CheckFailed("; ".join(problems))
    return ", ".join(names)


def check_file_alignment(pe):
    alignment = pe.OPTIONAL_HEADER.FileAlignment
    if alignment != PAGE:
        raise CheckFailed("file alignment 0x%x, expected 0x%x" % (alignment, PAGE))
    return "0x%x" % alignment


def section_name(pe, section):
    """The section's full name. A name longer than eight bytes is "/N" in the
    header, N the offset of the name in the string table behind the symbols;
    None when the image has no string table to look it up in."""
    raw = section.Name.rstrip(b"\0").decode("ascii", "replace")
    if not (raw.startswith("/") and raw[1:].isdigit()):
        return raw
    header = pe.FILE_HEADER
    if header.PointerToSymbolTable == 0:
        return None
    start = header.PointerToSymbolTable + 18 * header.NumberOfSymbols + int(raw[1:])
    data = pe.__data__
    end = data.find(b"\0", start)
    if start >= len(data) or end < 0:
        return None
    return data[start:end].decode("ascii", "replace")


def check_no_debug_sections(pe):
    problems = []
    for section in pe.sections:
        raw = section.Name.rstrip(b"\0").decode("ascii", "replace")
        name = section_name(pe, section)
        if name is None:
            problems.append("%s (a long name with no string table to read it from)" % raw)
        elif name.startswith(".debug"):
            problems.append(name if name == raw else "%s (%s)" % (name, raw))
    if problems:
        raise CheckFailed("debug sections left: " + ", ".join(problems))
    return "sections " + ", ".join(section_name(pe, s) for s in pe.sections)


IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020


def check_large_address_aware(pe):
    """A 32-bit program that says nothing gets 2 GiB of address space even on
    64-bit Windows; Ombrix maps its whole payload into it."""
    if not pe.FILE_HEADER.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE:
        raise CheckFailed("not large-address-aware (file header characteristics 0x%04x)"
                          % pe.FILE_HEADER.Characteristics)
    return "large-address-aware"


# ---- resources --------------------------------------------------------------

def resource_key(entry):
    return str(entry.name).upper() if entry.name is not None else entry.id


def resources(pe):
    """{(type, name): [(language id, bytes), ...]}, names as ids or upper-case text."""
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    found = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for rtype in root.entries if root else []:
        for rname in rtype.directory.entries:
            for rlang in rname.directory.entries:
                data = pe.get_data(rlang.data.struct.OffsetToData, rlang.data.struct.Size)
                found.setdefault((resource_key(rtype), resource_key(rname)), []).append(
                    (rlang.id, data))
    return found


def single_resource(res, rtype, name, what):
    """The one language version of a resource: with several, which one the
    system picks depends on the user's language."""
    versions = res.get((rtype, name))
    if not versions:
        raise CheckFailed("no %s resource (type %d, %r)" % (what, rtype, name))
    if len(versions) > 1:
        raise CheckFailed("%s resource in %d languages: %s" % (
            what, len(versions), ", ".join(str(lang) for lang, _ in versions)))
    return versions[0][1]


def local(tag):
    return tag.rsplit("}", 1)[-1]


def same_as_file(data, path):
    with open(path, "rb") as f:
        if data != f.read():
            raise CheckFailed("not the same bytes as %s" % path)


def check_manifest(res, assembly_name, path):
    data = single_resource(res, RT_MANIFEST, 1, "manifest")
    same_as_file(data, path)
    root = ET.fromstring(data)
    problems = []

    identities = [e for e in root if local(e.tag) == "assemblyIdentity"]
    if len(identities) != 1:
        problems.append("%d assembly identities" % len(identities))
    else:
        ident = identities[0].attrib
        if (ident.get("name"), ident.get("version")) != (assembly_name, TAVREL_VERSION):
            problems.append("assembly is %s %s, expected %s %s" % (
                ident.get("name"), ident.get("version"), assembly_name, TAVREL_VERSION))

    levels = [e.attrib for e in root.iter() if local(e.tag) == "requestedExecutionLevel"]
    if levels != [{"level": "requireAdministrator", "uiAccess": "false"}]:
        problems.append("execution level %s, expected requireAdministrator with uiAccess false"
                        % (levels or "not requested"))

    for dep in root.iter():
        if local(dep.tag) == "dependentAssembly":
            for ident in dep:
                name = ident.get("name", "")
                if name.lower() == "microsoft.windows.common-controls":
                    problems.append("depends on %s %s" % (name, ident.get("version")))

    dpi = sorted({local(e.tag) for e in root.iter() if local(e.tag).lower().startswith("dpiaware")})
    if dpi:
        problems.append("declares " + ", ".join(dpi))

    if problems:
        raise CheckFailed("; ".join(problems))
    return ("same as %s: requireAdministrator, uiAccess false, assembly %s %s, no common "
            "controls, no DPI setting" % (path, assembly_name, TAVREL_VERSION))


def parse_version_node(data, offset):
    """One node of a version record, (key, value bytes, is text, children), and
    the offset of the node after it."""
    def align(n):
        return (n + 3) & ~3

    length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    if length < 6 or end > len(data):
        raise CheckFailed("version record is malformed at offset %d" % offset)
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise CheckFailed("version record has an unterminated key at offset %d" % offset)
    key = data[offset + 6:key_end].decode("utf-16-le")
    pos = align(key_end + 2)
    # Text lengths count UTF-16 units, binary ones bytes.
    size = min(value_length * 2 if is_text else value_length, max(end - pos, 0))
    value = data[pos:pos + size]
    pos = align(pos + size)
    children = []
    while pos < end:
        child, pos = parse_version_node(data, pos)
        children.append(child)
    return (key, value, bool(is_text), children), align(end)


def text(value):
    return value.decode("utf-16-le").rstrip("\0")


def version_number(ms, ls):
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def translations(blocks):
    """The (language, code page) pairs of a version record's VarFileInfo."""
    values = [v for k, v, _, _ in blocks.get("VarFileInfo", []) if k == "Translation"]
    return [struct.unpack_from("<HH", v, i) for v in values for i in range(0, len(v) - 3, 4)]


def check_version(res):
    data = single_resource(res, RT_VERSION, 1, "version")
    (key, fixed, _, children), _ = parse_version_node(data, 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        raise CheckFailed("not a version record")
    fields = struct.unpack_from("<13I", fixed)
    if fields[0] != 0xFEEF04BD:
        raise CheckFailed("fixed version information has a wrong signature")
    problems = []
    for what, ms, ls in (("file", fields[2], fields[3]), ("product", fields[4], fields[5])):
        if version_number(ms, ls) != TAVREL_VERSION:
            problems.append("%s version %s" % (what, version_number(ms, ls)))

    blocks = {k: kids for k, _, _, kids in children}
    tables = blocks.get("StringFileInfo", [])
    if [k.upper() for k, _, _, _ in tables] != [TAVREL_STRING_TABLE]:
        problems.append("string tables %s, expected only %s" % (
            [k for k, _, _, _ in tables], TAVREL_STRING_TABLE))
    strings = {}
    for _, _, _, entries in tables:
        strings.update({k: text(v) if t else v for k, v, t, _ in entries})
    for name in ("FileVersion", "ProductVersion"):
        if strings.get(name) != TAVREL_VERSION:
            problems.append("%s is %r" % (name, strings.get(name)))
    for name in USUAL_EMPTY_STRINGS:
        if name not in strings:
            problems.append("%s missing" % name)
    for name, value in strings.items():
        if name not in ("FileVersion", "ProductVersion") and value != "":
            problems.append("%s is %r, expected empty" % (name, value))

    pairs = translations(blocks)
    if pairs != [TAVREL_TRANSLATION]:
        problems.append("translations %s, expected 0x%04x/%d" % (
            ["0x%04x/%d" % p for p in pairs], *TAVREL_TRANSLATION))

    if problems:
        raise CheckFailed("; ".join(problems))
    return "versions %s, translation 0x%04x/%d, other strings empty" % (
        TAVREL_VERSION, *TAVREL_TRANSLATION)


def check_icon(res, group_name, size, bits, path):
    group = single_resource(res, RT_GROUP_ICON, group_name, "icon group " + group_name)
    reserved, kind, count = struct.unpack_from("<HHH", group)
    if (reserved, kind) != (0, 1):
        raise CheckFailed("not an icon group")
    if count != 1:
        raise CheckFailed("%d images, expected one" % count)
    width, height, colours, _, _, bit_count, byte_count, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
    width, height = width or 256, height or 256
    if (width, height, colours, bit_count) != (size, size, 1 << bits, bits):
        raise CheckFailed("group entry is %dx%d, %d colours, %d bpp" % (width, height, colours, bit_count))

    image = single_resource(res, RT_ICON, icon_id, "icon image %d" % icon_id)
    if len(image) != byte_count:
        raise CheckFailed("image is %d bytes, its group entry says %d" % (len(image), byte_count))
    if image.startswith(b"\x89PNG"):
        raise CheckFailed("image is PNG, expected a bitmap")
    header_size, bm_width, bm_height, planes, bm_bits, compression = struct.unpack_from("<IiiHHI", image)
    if (header_size, bm_width, bm_height, planes, bm_bits, compression) != (40, size, 2 * size, 1, bits, 0):
        raise CheckFailed("image bitmap is %dx%d (with mask), %d bpp, compression %d" % (
            bm_width, bm_height, bm_bits, compression))
    palette = 4 << bits
    row = lambda depth: ((size * depth + 31) // 32) * 4
    needed = header_size + palette + size * (row(bits) + row(1))
    if len(image) < needed:
        raise CheckFailed("image is %d bytes, too short for colours and mask (%d)" % (len(image), needed))
    # The .ico file holds the same entry, with the image's offset in the file
    # where the group has its id, and the same image bytes.
    with open(path, "rb") as f:
        icon_file = f.read()
    file_bytes, file_offset = struct.unpack_from("<II", icon_file, 6 + 8)
    if (group[6:6 + 12] != icon_file[6:6 + 12] or
            image != icon_file[file_offset:file_offset + file_bytes]):
        raise CheckFailed("not the image of %s" % path)
    return "one %dx%d image, %d colours, %d bpp, with mask, same as %s" % (
        size, size, 1 << bits, bits, path)


# ---- driver -----------------------------------------------------------------

def check_executable(report, path, machine, stripped, tavrel_inputs=None, at_start=None,
                     on_demand=None):
    label = os.path.basename(path)
    try:
        pe = pefile.PE(path, fast_load=True)
    except (OSError, pefile.PEFormatError) as e:
        report.fail(label, "cannot read: %s" % e)
        return
    report.run(label + " machine", check_machine, pe, machine)
    report.run(label + " subsystem", check_subsystem, pe)
    report.run(label + " imports", check_imports, pe)
    if at_start is not None:
        report.run(label + " DLLs loaded at start", check_start_imports, pe, at_start)
    if on_demand is not None:
        report.run(label + " DLLs loaded on demand", check_delay_imports, pe, on_demand)
    report.run(label + " file alignment", check_file_alignment, pe)
    if stripped:
        report.run(label + " debug sections", check_no_debug_sections, pe)
    if machine == "i386":
        report.run(label + " address space", check_large_address_aware, pe)
    if tavrel_inputs:
        manifest, icon = tavrel_inputs
        try:
            res = resources(pe)
        except Exception as e:
            report.fail(label + " resources", "cannot read: %s" % e)
            return
        report.run(label + " manifest", check_manifest, res, "Tavrel", manifest)
        report.run(label + " version", check_version, res)
        report.run(label + " icon", check_icon, res, "MAINICON", 32, 4, icon)


def dll_list(text):
    return [name.strip().lower() for name in text.split(",") if name.strip()]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--machine", required=True, choices=sorted(MACHINES))
    parser.add_argument("--stripped", action="store_true",
                        help="also check that no debug section is left")
    parser.add_argument("--tavrel", metavar="PATH", help="Tavrel.exe: general and resource checks")
    parser.add_argument("--tavrel-manifest", metavar="PATH", help="the manifest Tavrel was built with")
    parser.add_argument("--tavrel-icon", metavar="PATH", help="the icon file Tavrel was built with")
    parser.add_argument("--exe", metavar="PATH", action="append", default=[],
                        help="any other executable: general checks only (may repeat)")
    parser.add_argument("--loads-at-start", metavar="DLL,...", type=dll_list,
                        help="each --exe imports exactly these DLLs (names without .dll)")
    parser.add_argument("--loads-on-demand", metavar="DLL,...", type=dll_list,
                        help="each --exe delay-loads exactly these DLLs")
    args = parser.parse_args(argv)
    if not args.tavrel and not args.exe:
        parser.error("name at least one executable")
    if args.tavrel and not (args.tavrel_manifest and args.tavrel_icon):
        parser.error("--tavrel needs --tavrel-manifest and --tavrel-icon")

    report = Report()
    if args.tavrel:
        check_executable(report, args.tavrel, args.machine, args.stripped,
                         (args.tavrel_manifest, args.tavrel_icon))
    for path in args.exe:
        check_executable(report, path, args.machine, args.stripped, None, args.loads_at_start,
                         args.loads_on_demand)
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
