/*
 * Builds the default settings in one place: switches on, standard letter and slip texts, and an A4
 * portrait page with a margin of 12.
 */
#include "core/shared_records.h"

namespace qmk {

// A plain AppSettings starts with its switches off and its texts empty, so a member added to the
// struct stays off or blank here until this function sets it.
AppSettings defaultAppSettings() {
    AppSettings s;
    s.configured = true;
    s.enableDocuments = s.enableCertificates = s.enableGSTAudit = s.enableTDS = s.enableBank = true;
    s.enableEmployees = s.enableAttendance = s.enableLeave = s.enablePayroll = s.enableDispatch = true;
    s.salaryAutoCreateEmployee = true;
    s.salaryShowBank = s.salaryShowPAN = s.salaryShowUAN = s.salaryShowPF = s.salaryShowESI = true;
    s.salaryShowTDS = s.salaryShowAdvance = s.salaryShowSignature = true;
    // The one switch that stays off in the defaults; the others in the struct are all turned on.
    s.salaryRoundNet = false;
    s.salarySlipTitle = "SALARY SLIP";
    s.salarySlipFooter = "This is a computer-generated salary slip.";
    s.enableDocumentVault = s.enableComplianceAutomation = s.enableScannerAI = s.enablePurchaseInvoices = true;
    s.enableDocumentMaster = s.enableCorrespondence = s.enablePageSetup = s.enablePrintingSetup = true;
    s.enableEnterpriseAuditLog = s.enableEmployeeExit = s.enablePartyMaster = s.enableWorkLocations = true;
    s.enableSalaryMaster = true;
    s.experienceLetterTitle = "EXPERIENCE CERTIFICATE";
    s.relievingLetterTitle = "RELIEVING LETTER";
    s.exitLetterSignatory = "Authorised Signatory";
    s.exitLetterDesignation = "Management";
    s.exitShowConduct = s.exitShowServicePeriod = true;
    s.printPageSize = "A4";
    s.printOrientation = "portrait";
    s.printMarginMM = 12;
    s.printShowLogo = s.printShowHeader = s.printShowFooter = true;
    return s;
}

}  // namespace qmk
