// The large stores the page benchmarks fill in, shared so that the drawing
// and the save benchmarks measure the same records.

export function pad(n, w) {
  return String(n).padStart(w, '0');
}

/* ---- audit: one unit and year with 10,000 Tally bills, 10,000 manual bills,
   10,000 GSTR-2B lines and 2,000 suppliers */

const GST_N = 10000;
const GST_SUPPLIERS = 2000;
// The months of the current financial year, the one a fresh store makes its default.
const now = new Date();
const START = now.getMonth() >= 3 ? now.getFullYear() : now.getFullYear() - 1;
export const GST_FY = `${START}-${String((START + 1) % 100).padStart(2, '0')}`;
const MONTHS = Array.from({ length: 12 }, (_, i) => `${START + (i >= 9 ? 1 : 0)}-${String(((i + 3) % 12) + 1).padStart(2, '0')}`);
const GST_STATUSES = ['Matched', 'Missing in GSTR-2B', 'Matched in Later Month', 'Amount Mismatch', 'Date Mismatch'];

function gstinOf(i) {
  return '27AAAC' + String.fromCharCode(65 + (i % 26)) + pad(i % 10000, 4) + 'A1Z' + (i % 10);
}

function amounts(i) {
  const taxable = 1000 + (i % 977) * 13.5;
  const tax = Math.round(taxable * 9) / 100;
  return { taxableValue: taxable, igst: 0, cgst: tax, sgst: tax, cess: 0, totalValue: taxable + 2 * tax };
}

export function fillGstStore(a) {
  a.gstUnits = [{ id: 1, code: 'GST01', legalName: 'Sharma Traders Pvt Ltd', tradeName: 'Sharma Traders',
    gstin: '27AAACS1234K1Z5', pan: 'AAACS1234K', state: 'Maharashtra', stateCode: '27', registrationType: 'Regular',
    registrationStatus: 'Active', defaultGST: true, letterPrefix: 'LTR', active: true }];
  a.suppliers = Array.from({ length: GST_SUPPLIERS }, (_, i) => ({ id: i + 1, gstUnitId: 1, gstin: gstinOf(i),
    name: `Supplier ${pad(i, 4)} Traders`, lastUsedMonth: MONTHS[i % 12] }));
  a.purchaseBills = Array.from({ length: GST_N }, (_, i) => ({ id: i + 1, gstUnitId: 1, bookMonth: MONTHS[i % 12],
    vendorGSTIN: gstinOf(i % GST_SUPPLIERS), vendorName: `Supplier ${pad(i % GST_SUPPLIERS, 4)} Traders`, invoiceNo: `INV/${pad(i, 5)}`,
    invoiceDate: `${MONTHS[i % 12]}-${pad(1 + (i % 28), 2)}`, ...amounts(i), voucherNo: `PV-${i}`, entrySource: '',
    manualMatchStatus: i % 3 ? 'Matched with Manual Bill' : 'Physical Bill Missing', matchStatus: GST_STATUSES[i % 5],
    matchedMonth: MONTHS[i % 12], difference: 0 }));
  a.manualBills = Array.from({ length: GST_N }, (_, i) => ({ id: i + 1, gstUnitId: 1, billMonth: MONTHS[i % 12],
    vendorGSTIN: gstinOf(i % GST_SUPPLIERS), vendorName: `Supplier ${pad(i % GST_SUPPLIERS, 4)} Traders`, invoiceNo: `INV/${pad(i, 5)}`,
    invoiceDate: `${MONTHS[i % 12]}-${pad(1 + (i % 28), 2)}`, ...amounts(i), roundOff: 0,
    tallyMatchStatus: i % 4 ? 'Matched with Tally' : 'Not Entered in Tally', gstr2bStatus: 'Available in GSTR-2B',
    matched2BMonth: MONTHS[i % 12] }));
  a.gstr2bEntries = Array.from({ length: GST_N }, (_, i) => ({ id: i + 1, gstUnitId: 1, returnMonth: MONTHS[i % 12],
    vendorGSTIN: gstinOf(i % GST_SUPPLIERS), vendorName: `Supplier ${pad(i % GST_SUPPLIERS, 4)} Traders`, invoiceNo: `INV/${pad(i, 5)}`,
    invoiceDate: `${MONTHS[i % 12]}-${pad(1 + (i % 28), 2)}`, ...amounts(i),
    matchStatus: i % 7 ? GST_STATUSES[i % 5] : 'Not in Tally Purchase Register' }));
  a.seq = { ...(a.seq || {}), gstUnit: 1, supplier: GST_SUPPLIERS, purchaseBill: GST_N, manualBill: GST_N, gstr2b: GST_N };
}

/* ---- vault documents */

const KINDS = [
  ['Certificates & Licences', 'Factory Licence', 'Factory Licence'], ['Balance Sheets', 'Audited Financial Statements', 'Balance Sheet'],
  ['GST Purchase Bills', 'Purchase Invoice', 'Invoice'], ['Electricity Bills', 'Electricity Document', 'Power bill'],
  ['EPFO Challans', 'Monthly Challan', 'EPFO challan'], ['ESIC Challans', 'Monthly Challan', 'ESIC challan'],
  ['Land & Property', 'Sale Deed', 'Sale deed'], ['Loans & Banking', 'Sanction Letter', 'Loan sanction']
];
const STATUSES = ['Active', 'Stored', 'Filed', 'Archived', 'Expiring Soon', 'Expired'];

export function vaultDocuments(count) {
  return Array.from({ length: count }, (_, i) => {
    const [category, subcategory, title] = KINDS[i % KINDS.length];
    const month = `20${24 + (i % 3)}-${pad(1 + (i % 12), 2)}`;
    return {
      id: i + 1, category, subcategory, title: `${title} ${i + 1}`, documentNo: `DOC/${pad(i + 1, 5)}`,
      documentDate: `${month}-14`, financialYear: i % 2 ? '' : '2025-26', periodMonth: i % 2 ? month : '',
      partyName: `Supplier ${i % 300}`, partyGSTIN: `27AAACS${pad(i % 10000, 4)}K1Z5`, amount: 1000 + i, issueDate: '',
      expiryDate: i % 4 ? '' : `2027-${pad(1 + (i % 12), 2)}-28`, dueDate: '', status: STATUSES[i % STATUSES.length],
      confidentiality: 'Internal', tags: 'gst, bill', notes: '', attachment: i % 3 ? `${pad(i, 16)}_file.pdf` : '',
      originalName: 'file.pdf', folderPath: 'Office', sha256: '', pages: 1, extractedText: 'text '.repeat(40),
      aiSummary: `Local AI classified this as ${category}.`, aiFlags: i % 5 ? '' : 'Expiry date not entered',
      source: 'ZIP Import: office', importedAt: '2026-03-01T10:00:00+05:30',
      updatedAt: `2026-03-01T10:${pad(Math.floor(i / 60) % 60, 2)}:${pad(i % 60, 2)}+05:30`
    };
  });
}

/* ---- main store: staff, payroll and marks */

export const MAIN_MONTH = '2025-05';
const FIRST = ['Amit', 'Priya', 'Rahul', 'Sunita', 'Vikram', 'Anjali', 'Suresh', 'Kavita', 'Rajesh', 'Pooja', 'Manoj', 'Neha',
  'Arun', 'Deepa', 'Sanjay', 'Meena', 'Ravi', 'Geeta', 'Ajay', 'Lata'];
const LAST = ['Sharma', 'Verma', 'Gupta', 'Singh', 'Kumar', 'Patel', 'Yadav', 'Mishra', 'Joshi', 'Rao', 'Nair', 'Iyer',
  'Das', 'Reddy', 'Pillai', 'Chauhan', 'Thakur', 'Pandey', 'Sinha', 'Bose'];
const MARKS = ['Present', 'Present', 'Present', 'Present', 'Present', 'Present', 'Late', 'Absent', 'Leave', 'Half-day'];

export function locations(n) {
  return Array.from({ length: n }, (_, i) => ({
    id: i + 1, code: 'UNIT' + pad(i + 1, 3), name: `Site ${i + 1} ${LAST[i % LAST.length]} Nagar`, type: 'Project Site',
    zone: `Zone ${1 + (i % 9)}`, state: 'Bihar', district: 'Patna', address: '', manager: '', phone: '', active: i % 17 !== 5,
    createdAt: '', updatedAt: ''
  }));
}

export function employees(n, locs) {
  return Array.from({ length: n }, (_, i) => ({
    id: i + 1, code: 'EMP' + pad(i + 1, 4), name: `${FIRST[i % 20]} ${LAST[Math.floor(i / 20) % 20]} ${i + 1}`,
    designation: 'Machine Operator', department: 'Production', workLocationId: 1 + (i % locs), employmentType: 'Permanent',
    reportingManager: 'Plant Head', joiningDate: '2021-04-01', phone: '98765' + pad(i % 100000, 5),
    email: `staff${i + 1}@example.in`, bankAccount: '0012345678901', ifsc: 'SBIN0001234', pan: '', uan: '',
    monthlySalary: 18000 + (i % 50) * 250, status: i % 10 === 9 ? 'Inactive' : 'Active', createdAt: '', updatedAt: ''
  }));
}

export function payroll(emps, month = MAIN_MONTH) {
  return emps.map((e, i) => ({
    id: i + 1, employeeId: e.id, monthYear: month, totalDays: 31, payableDays: 30, basic: e.monthlySalary, hra: 2000,
    allowance: 500, bonus: 0, overtime: 0, incentive: 0, arrears: 0, pf: 1800, esi: 150, tds: 0, advance: 0, loan: 0,
    professionalTax: 200, otherDeduction: 0, netPay: e.monthlySalary + 350, sentStatus: i % 3 ? 'Not Sent' : 'Sent',
    source: 'Manual Entry', sourceFile: '', sourceSheet: '', generatedAt: ''
  }));
}

// Every working day of 2025 (about 300) for each employee.
export function marks(emps) {
  const out = [];
  const days = [];
  for (let d = new Date(2025, 0, 1); d.getFullYear() === 2025; d.setDate(d.getDate() + 1)) {
    if (d.getDay() !== 0) days.push(`${d.getFullYear()}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`);
  }
  for (const e of emps) {
    days.forEach((date, j) => {
      out.push({ id: out.length + 1, employeeId: e.id, date, status: MARKS[(e.id + j) % MARKS.length], checkIn: '09:30',
        checkOut: '18:00', remarks: '', updatedAt: '' });
    });
  }
  return out;
}

/* ---- enterprise: 5,000 each of purchase invoices, documents, letters and audit events */

const ENT_N = 5000;
const ENT_SUPPLIERS = ['Kaveri Steels', 'Deccan Paper Mills', 'Shree Cement', 'Narmada Logistics', 'Ganga Chemicals', 'Sahyadri Motors'];
const ENT_WORDS = 'invoice licence renewal boiler inspection municipal corporation premises tax registration certificate '.repeat(12);

function day(i) {
  return `2025-${pad(1 + (i % 12), 2)}-${pad(1 + (i % 28), 2)}`;
}

export function fillEnterpriseStore(s) {
  s.purchaseInvoices = Array.from({ length: ENT_N }, (_, k) => {
    const i = ENT_N - k;
    return {
      id: i, gstUnitId: 1 + (i % 2), supplierName: `${ENT_SUPPLIERS[i % 6]} ${i % 97}`, supplierGSTIN: `27AAPFU${pad(i % 9999, 4)}F1ZV`,
      invoiceNumber: `INV/${pad(i, 5)}`, invoiceDate: day(i), taxableAmount: 1000 + i, cgst: 90, sgst: 90, totalTax: 180,
      grandTotal: 1180 + i, ocrConfidence: i % 3 ? 90 : 70, reviewStatus: i % 3 ? 'Verified' : 'Review Extracted Data',
      reconciliation: i % 4 ? 'Matched' : 'Not Found in GSTR-2B', matched2BMonth: i % 4 ? '2025-05' : '', extractedText: ENT_WORDS,
      attachment: i % 2 ? `bill_${i}.pdf` : ''
    };
  });
  s.documents = Array.from({ length: ENT_N }, (_, k) => {
    const i = ENT_N - k;
    return {
      id: i, categoryId: 1 + (i % 14), title: `Document ${i}`, documentNumber: `DOC-${i}`, documentType: 'Licence',
      expiryDate: day(i), status: ['Active', 'Expiring Soon', 'Expired', 'Review Required'][i % 4],
      expiryStatus: ['Active', 'Expiring Soon', 'Expired', 'Active'][i % 4], extractedText: ENT_WORDS + ` serial ${i}`,
      ocrConfidence: 90, ocrStatus: 'Text Extracted', versions: [{ id: 1, version: 1, attachment: `d${i}.pdf` }]
    };
  });
  s.letters = Array.from({ length: ENT_N }, (_, k) => {
    const i = ENT_N - k;
    const inward = i % 2 === 0;
    return {
      id: i, direction: inward ? 'Inward' : 'Outward', letterNumber: `${inward ? 'IN' : 'OUT'}/2025/${pad(i, 5)}`,
      letterDate: day(i), receivedDate: inward ? day(i) : '', senderName: inward ? `Sender ${i}` : '',
      receiverName: inward ? '' : `Receiver ${i}`, department: 'Accounts', subject: `Subject of letter ${i}`, priority: 'Normal',
      status: i % 3 ? 'Open' : 'Closed', remarks: 'Regarding the matter discussed', ocrText: ENT_WORDS, attachment: i % 2 ? `l${i}.pdf` : ''
    };
  });
  s.auditEvents = Array.from({ length: ENT_N }, (_, k) => ({
    id: ENT_N - k, user: 'Asha Menon', action: 'Save', module: 'Purchase Invoice', recordId: ENT_N - k,
    computerInfo: '127.0.0.1:50432 | Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120 Safari/537.36',
    createdAt: '2025-06-10T14:05:09+05:30'
  }));
  s.seq = { ...(s.seq || {}), purchase: ENT_N, document: ENT_N, letter: ENT_N, audit: ENT_N };
}

