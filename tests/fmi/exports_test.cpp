// The dynamic symbol table of Wendrel.so defines exactly the exports of the
// host layer's list, as global functions; imported symbols do not count.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "host/fmihost.h"

namespace {

struct DynamicSymbol {
  std::string   name;
  // Both come from the one st_info byte: binding is its high four bits, type its low four, so 0x12
  // gives 1 (STB_GLOBAL) and 2 (STT_FUNC).
  unsigned char binding;
  unsigned char type;
};

// Reads the defined symbols of the .dynsym section of a 64-bit little-endian
// ELF file; fails the test on anything else.
void readDefinedDynamicSymbols(const char* path, std::vector<DynamicSymbol>* symbols) {
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "cannot open " << path;
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(file.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr header;
  // Headers and symbols are copied out of the char buffer instead of being read through a cast
  // pointer, which would break the aliasing rules and could be misaligned.
  std::memcpy(&header, file.data(), sizeof header);
  ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0) << "not an ELF file";
  ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  ASSERT_EQ(header.e_ident[EI_DATA], ELFDATA2LSB);
  ASSERT_EQ(header.e_shentsize, sizeof(Elf64_Shdr));
  // The section lambda does no check of its own; this bound covers it for each index below
  // e_shnum.
  ASSERT_LE(header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr), file.size());

  auto section = [&](size_t index) {
    Elf64_Shdr s;
    std::memcpy(&s, file.data() + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof s);
    return s;
  };
  int found = 0;
  for (size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr dynsym = section(i);
    if (dynsym.sh_type != SHT_DYNSYM) continue;
    ++found;
    ASSERT_EQ(dynsym.sh_entsize, sizeof(Elf64_Sym));
    // For a symbol table, sh_link is the index of the section holding its names, so it must be in
    // range before it is looked up.
    ASSERT_LT(dynsym.sh_link, header.e_shnum);
    Elf64_Shdr strtab = section(dynsym.sh_link);
    ASSERT_LE(dynsym.sh_offset + dynsym.sh_size, file.size());
    ASSERT_LE(strtab.sh_offset + strtab.sh_size, file.size());
    for (size_t k = 1; k < dynsym.sh_size / sizeof(Elf64_Sym); ++k) {  // entry 0 is null
      Elf64_Sym sym;
      std::memcpy(&sym, file.data() + dynsym.sh_offset + k * sizeof(Elf64_Sym), sizeof sym);
      if (sym.st_shndx == SHN_UNDEF) continue;  // imported
      ASSERT_LT(sym.st_name, strtab.sh_size);
      const char* name = file.data() + strtab.sh_offset + sym.st_name;
      // The search for the terminator stops at the end of the table: with sh_size 10 and st_name
      // 7, at most 3 bytes are read.
      size_t length = strnlen(name, strtab.sh_size - sym.st_name);
      symbols->push_back(DynamicSymbol{std::string(name, length),
                                       static_cast<unsigned char>(ELF64_ST_BIND(sym.st_info)),
                                       static_cast<unsigned char>(ELF64_ST_TYPE(sym.st_info))});
    }
  }
  ASSERT_EQ(found, 1) << "expected one .dynsym section";
}

TEST(Exports, ExactlyTheListedFunctions) {
  std::vector<DynamicSymbol> symbols;
  readDefinedDynamicSymbols(WENDREL_LIBRARY_PATH, &symbols);
  // A fatal assertion in the reader returns only from the reader, so without this check the test
  // would go on with a partial list.
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  EXPECT_EQ(fmiExportCount, 24u) << "FMI 1.0 Model Exchange has 24 entry points";
  std::set<std::string> expected;
  for (size_t i = 0; i < fmiExportCount; ++i) expected.insert(exportedSymbolName(fmiExportNames[i]));
  std::set<std::string> defined;
  for (const DynamicSymbol& s : symbols) {
    defined.insert(s.name);
    // A unique (or local) binding would keep dlclose from unloading the library.
    EXPECT_EQ(s.binding, STB_GLOBAL) << s.name;
    EXPECT_EQ(s.type, STT_FUNC) << s.name;
  }
  // Equality fails both for a listed export that is missing and for an extra symbol that leaked
  // out.
  EXPECT_EQ(defined, expected);
  // The set merges equal names, so 25 symbols with 24 distinct names would pass the comparison
  // above and fail only here.
  EXPECT_EQ(symbols.size(), expected.size()) << "a symbol is defined twice";
}

}  // namespace
