// clang 14 cannot compile qpdf 11.3's JSON.hh (a class that holds a vector
// of itself, destroyed inline before it is complete). The PDF reader never
// uses qpdf's JSON, so the fuzz build gets only the name. Other builds never
// see this file.
#pragma once
#ifndef JSON_HH
#define JSON_HH
class JSON;
#endif
