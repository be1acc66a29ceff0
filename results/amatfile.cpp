// Matrix file writer: streams, class matrix and binary form.
#include "results/results.h"

char amatError[amatErrorSize] = "No message.";
