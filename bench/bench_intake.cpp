// Purchase bill intake: how many fields a clerk would read off each bill
// the intake reads right, per form the bills arrive in (text PDFs, scans
// and photos through tesseract, DOCX, XLSX), over the bills of the
// fixtures and the fields listed for them in bills/expected.tsv. The
// company's own GSTIN is printed in each bill's buyer block. Prints, never
// fails; it also prints the time each form takes to read.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "enterprise/files.h"
#include "enterprise/infer.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) out.push_back(cell);
    return out;
}

struct Tally {
    int right = 0, fields = 0, bills = 0;
    double seconds = 0;
    std::map<std::string, int> missed;  // field name to bills it was wrong on
};

}  // namespace

int main() {
    const std::string root = std::string(QMK_FIXTURES) + "/enterprise/";
    std::ifstream list(root + "bills/expected.tsv");
    if (!list) {
        std::printf("no bills/expected.tsv under %s\n", root.c_str());
        return 0;
    }
    const std::vector<std::string> own{"27AAACQ1234F1Z5"};
    const char* names[] = {"supplierGSTIN", "invoiceNumber", "invoiceDate", "supplierName", "taxable",
                           "cgst",          "sgst",          "igst",        "grandTotal"};
    std::map<std::string, Tally> forms;
    std::vector<std::string> order;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> c = split(line);
        if (c.size() != 11) continue;
        const auto start = Clock::now();
        qmk::ExtractedText t = qmk::extractTextAndConfidence(root + c[0]);
        qmk::EnterprisePurchaseInvoice p;
        p.extractedText = t.text;
        qmk::inferInvoiceFields(p, own);
        Tally& tally = forms[c[1]];
        if (tally.bills == 0) order.push_back(c[1]);
        tally.seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++tally.bills;
        auto near = [](double a, const std::string& b) { return std::abs(a - std::stod(b)) < 0.005; };
        const bool right[] = {p.supplierGSTIN == c[2], p.invoiceNumber == c[3], p.invoiceDate == c[4],
                              p.supplierName == c[5],  near(p.taxableAmount, c[6]), near(p.cgst, c[7]),
                              near(p.sgst, c[8]),      near(p.igst, c[9]),        near(p.grandTotal, c[10])};
        for (std::size_t i = 0; i < std::size(right); ++i) {
            ++tally.fields;
            if (right[i]) ++tally.right;
            else ++tally.missed[names[i]];
        }
    }
    std::printf("%-14s %5s %8s %7s %10s  %s\n", "form", "bills", "fields", "right", "ms a bill", "missed");
    for (const std::string& form : order) {
        const Tally& t = forms[form];
        std::string missed;
        for (const auto& [field, n] : t.missed) missed += field + " x" + std::to_string(n) + " ";
        std::printf("%-14s %5d %8d %6.0f%% %10.1f  %s\n", form.c_str(), t.bills, t.fields,
                    100.0 * t.right / std::max(t.fields, 1), 1000 * t.seconds / t.bills, missed.c_str());
    }
    return 0;
}
