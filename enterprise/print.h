// The printer list of the PC and the print pages of documents, letters and
// purchase bills, laid out by the page setup of their kind.
#pragma once

#include <string_view>

#include "core/auth.h"
#include "core/html.h"
#include "core/http.h"
#include "enterprise/store.h"
#include "records/store.h"

namespace qmk {

// The first setup whose module is `module` ignoring case, else the first
// for "All", else the built-in "Company Default". The caller holds at
// least the read lock.
EnterprisePageSetup pageSetupForModuleLocked(const EnterpriseStore& s, std::string_view module);

// "@page{size:<size> <orientation>;margin:<top>mm <right>mm <bottom>mm
// <left>mm}"; a custom size with both sides above 0 is written in mm.
html::Css cssPageSize(const EnterprisePageSetup& setup);

// The company name, address, contact line and title, each as its switch
// says; the contact line leaves out empty parts.
html::Html printHeader(std::string_view title, const Company& company, const EnterprisePageSetup& setup);

// GET /api/enterprise/printers/detect
void handlePrinterDetect(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user);
// /api/enterprise/print/<kind>/<id>
void handleEnterprisePrint(EnterpriseManager& m, App& main, http::Request& req, http::Response& res,
                           const User& user);

}  // namespace qmk
