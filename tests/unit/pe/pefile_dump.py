"""Prints what pefile reads from an executable, one fact a line, in the
form independent_readers_test.cpp builds from the project's own reader."""
import sys

import pefile

pe = pefile.PE(sys.argv[1])
fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
print("file", fh.Machine, fh.NumberOfSections, fh.Characteristics)
print("optional", oh.Magic, oh.AddressOfEntryPoint, oh.ImageBase, oh.SectionAlignment,
      oh.FileAlignment, oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion,
      oh.MajorImageVersion, oh.MinorImageVersion, oh.MajorSubsystemVersion,
      oh.MinorSubsystemVersion, oh.SizeOfImage, oh.SizeOfHeaders, oh.CheckSum, oh.Subsystem,
      oh.DllCharacteristics, oh.SizeOfStackReserve, oh.SizeOfStackCommit,
      oh.SizeOfHeapReserve, oh.SizeOfHeapCommit, oh.NumberOfRvaAndSizes)
for i, d in enumerate(oh.DATA_DIRECTORY):
    print("directory", i, d.VirtualAddress, d.Size)
for s in pe.sections:
    print("section", s.Name.rstrip(b"\0").decode(), s.VirtualAddress, s.Misc_VirtualSize,
          s.PointerToRawData, s.SizeOfRawData, s.Characteristics)
for entry in pe.DIRECTORY_ENTRY_IMPORT:
    for imp in entry.imports:
        print("import", entry.dll.decode(), imp.name.decode() if imp.name else "#%d" % imp.ordinal)
for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    for i in t.directory.entries:
        for lang in i.directory.entries:
            d = lang.data.struct
            print("resource", t.id, i.id, lang.id, d.OffsetToData, d.Size, d.CodePage)
f = pe.VS_FIXEDFILEINFO[0]
print("fixed", f.Signature, f.StrucVersion, f.FileVersionMS, f.FileVersionLS, f.ProductVersionMS,
      f.ProductVersionLS, f.FileFlagsMask, f.FileFlags, f.FileOS, f.FileType, f.FileSubtype,
      f.FileDateMS, f.FileDateLS)
for info in pe.FileInfo[0]:
    for table in getattr(info, "StringTable", []):
        for key, value in table.entries.items():
            print("string", table.LangID.decode(), key.decode(), value.decode())
    for var in getattr(info, "Var", []):
        for key, value in var.entry.items():
            print("var", key.decode(), value)
