// Matrix descriptor, and the allocation of the result file's records.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "results/results.h"

int resultAllocationCountdown = 0;

void* resultAllocate(size_t count, size_t size) {
  if (resultAllocationCountdown > 0 && --resultAllocationCountdown == 0) {
    errno = ENOMEM;
    return nullptr;
  }
  // An empty table still gets a block of its own, so that null always means failure.
  if (count == 0 || size == 0) count = size = 1;
  if (count > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  return std::calloc(count, size);
}

char* resultCopyText(const char* text) {
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(resultAllocate(length + 1, 1));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

AmatMatrix* amatSet(const char* name, int nrow, int ncol, AmatType type, void* data,
                    AmatMatrix* m) {
  if (!m) return m;
  m->name = name;
  m->nrow = nrow;
  m->ncol = ncol;
  m->type = type;
  m->data = data;
  m->reserved1 = 0;
  m->reserved2 = 0;
  return m;
}

AmatMatrix* amatClear(AmatMatrix* m) {
  return amatSet(nullptr, 0, 0, voidMatrix, nullptr, m);
}

// Releases the name and the data of a descriptor that owns them; text and row
// matrices own each row as well as the array of rows.
void amatDel(AmatMatrix* m) {
  if (!m) return;
  std::free(const_cast<char*>(m->name));
  if ((m->type == charMatrix || m->type == doubleRowMatrix) && m->data) {
    void** rows = static_cast<void**>(m->data);
    for (int i = 0; i < m->nrow; ++i) std::free(rows[i]);
  }
  std::free(m->data);
  amatClear(m);
}
