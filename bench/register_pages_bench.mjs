// The registers that have no large-store benchmark of their own, each with
// 5,000 rows, in chromium: the office registers, users, employee exits, work
// locations, the party master, the audit pages, the enterprise expiry list
// and audit log, and the vault's alerts. The rows are put into the page's
// state in memory (the drawing reads nothing else), and each figure is the
// drawing function's own work beside the browser's parse and layout of that
// markup: once as the page draws (the first rows of a long list), once with
// every row drawn, as a list without "Show more" would. Figures only;
// nothing here passes or fails.
//
//   QMK_BINARY=build-bench/quillmark node bench/register_pages_bench.mjs
import { openBrowser, setupCompany, startServer, tempDir } from '../tests/e2e/helpers.mjs';
import { measure } from './page_timing.mjs';

const N = 5000;

function pad(n, w) {
  return String(n).padStart(w, '0');
}

function day(i) {
  return `2025-${pad(1 + (i % 12), 2)}-${pad(1 + (i % 28), 2)}`;
}

function rows(make) {
  return Array.from({ length: N }, (_, k) => make(N - k));
}

const data = {
  documents: rows((i) => ({
    id: i, refNumber: `REF/${pad(i, 5)}`, date: day(i), category: 'Incoming', subject: `Subject of document ${i}`,
    fromTo: `Sender ${i % 300}`, priority: i % 5 ? 'Normal' : 'Urgent', status: 'Pending', followUpDate: day(i + 3),
    attachment: i % 2 ? `doc_${i}.pdf` : ''
  })),
  certificates: rows((i) => ({
    id: i, name: `Certificate ${i}`, number: `CERT-${i}`, type: 'Government', issueDate: day(i), expiryDate: day(i + 5),
    status: 'Active', responsible: 'Asha Menon', renewals: [], attachment: i % 2 ? `cert_${i}.pdf` : ''
  })),
  dispatches: rows((i) => ({
    id: i, dispatchNo: `DSP/${pad(i, 5)}`, dispatchDate: day(i), partyName: `Party ${i % 400}`, itemName: 'Steel rods',
    quantity: 10 + (i % 50), unit: 'Nos', destination: 'Patna', transportName: 'Narmada Logistics', trackingNo: `LR${i}`,
    status: 'Dispatched', expectedDate: day(i + 4)
  })),
  users: rows((i) => ({
    id: i + 1, fullName: `User ${i}`, username: `user${i}`, role: 'HR', active: true, lastLogin: '2025-06-10T14:05:09+05:30'
  })),
  employees: rows((i) => ({ id: i, code: `EMP${pad(i, 5)}`, name: `Employee ${i}`, designation: 'Clerk', status: 'Active' })),
  employeeExits: rows((i) => ({
    id: i, employeeId: i, exitType: 'Resignation', resignationDate: day(i), lastWorkingDate: day(i + 30),
    clearanceStatus: 'Pending', fullFinalStatus: 'Pending', status: 'Notice Period', experienceLetterNo: `EXP/${i}`
  })),
  workLocations: rows((i) => ({
    id: i, code: `UNIT${pad(i, 4)}`, name: `Site ${i}`, type: 'Project Site', zone: `Zone ${i % 9}`, district: 'Patna',
    state: 'Bihar', manager: 'Ravi Kumar', phone: '9876543210', active: true
  })),
  parties: rows((i) => ({
    id: i, code: `P${pad(i, 5)}`, partyType: 'Supplier', name: `Party ${i}`, contactPerson: 'Ravi Kumar', mobile: '9876543210',
    location: 'Patna', accountNumber: `0012345${pad(i, 5)}`, bankName: 'State Bank', branchName: 'Main', ifsc: 'SBIN0000123',
    verification: 'Pending', paymentStatus: 'Blocked'
  })),
  contractors: rows((i) => ({
    id: i, code: `C${pad(i, 4)}`, gstUnitId: 1, name: `Contractor ${i}`, workType: 'Civil', contactPerson: 'Ravi', phone: '98765', active: true
  })),
  documentFiles: rows((i) => ({ id: i, fileCode: `F${pad(i, 4)}`, gstUnitId: 1, contractorId: 1, fileName: `File ${i}`, head: 'Agreements' })),
  letters: rows((i) => ({
    id: i, letterNo: `L/${pad(i, 5)}`, gstUnitId: 1, letterDate: day(i), documentFileId: 1, contractorId: 1, head: 'Agreements',
    subject: `Subject ${i}`, senderReceiver: 'Municipal Office', sentDetails: 'By hand', deliveredBy: 'Peon', status: 'Sent'
  })),
  tdsDeductions: rows((i) => ({
    id: i, month: '2025-05', gstUnitId: 1, deducteeName: `Deductee ${i}`, pan: 'AAAPL1234C', section: '194C', billNo: `B${i}`,
    baseAmount: 10000 + i, rate: 1, tdsAmount: 100, depositStatus: 'Matched'
  })),
  tdsDeposits: rows((i) => ({
    id: i, month: '2025-05', gstUnitId: 1, section: '194C', challanNo: `CH${i}`, bsrCode: '0510001', depositDate: day(i),
    amount: 100, matchStatus: 'Matched', difference: 0
  })),
  tdsReceivables: rows((i) => ({
    id: i, gstUnitId: 1, financialYear: '2025-26', quarter: 'Q1', deductorName: `Customer ${i}`, tan: 'PTNA12345B', section: '194C',
    transactionDate: day(i), baseAmount: 50000, tdsAmount: 500, relatedBillNo: `S${i}`, mappingStatus: 'Mapped'
  })),
  bankTransactions: rows((i) => ({
    id: i, bankAccountId: 1, txnDate: day(i), description: `NEFT transfer ${i}`, reference: `UTR${i}`, debit: i % 2 ? 1200 : 0,
    credit: i % 2 ? 0 : 900, balance: 100000 + i, partyName: `Party ${i % 400}`, ledgerName: 'Purchases', voucherNo: `V${i}`,
    verificationStatus: 'Pending'
  })),
  leaves: rows((i) => ({
    id: i, employeeId: i, leaveType: 'Casual', fromDate: day(i), toDate: day(i + 1), days: 2, reason: 'Family function',
    status: 'Approved', approvedBy: 'Asha Menon', approvedOn: day(i)
  })),
  entDocuments: rows((i) => ({
    id: i, categoryId: 1, title: `Document ${i}`, documentNumber: `DOC-${i}`, expiryDate: day(i),
    expiryStatus: i % 2 ? 'Expired' : 'Expiring Soon'
  })),
  auditEvents: rows((i) => ({
    id: i, user: 'Asha Menon', action: 'Save', module: 'Purchase Invoice', recordId: i,
    computerInfo: '127.0.0.1:50432 | Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36', createdAt: '2025-06-10T14:05:09+05:30'
  })),
  alerts: rows((i) => ({
    id: i, documentId: i % 3 ? i : 0, title: `Document ${i} expiry alert`, detail: 'Expiry date 2025-06-20 (5 day(s) remaining).',
    severity: 'Warning', period: '2025-06', status: 'Open', createdAt: '2025-06-10T14:05:09+05:30'
  }))
};

const server = await startServer({ dataDir: tempDir('qmk-bench-registers-'), testMode: true });
await setupCompany(server);
const b = await openBrowser({ width: 1366, height: 768 });
await b.page.goto(server.url + '/');
await b.page.waitForSelector('#sidebar', { timeout: 120000 });
await b.page.evaluate((d) => { window.benchRows = d; }, data);

// [label, page, the lists it draws from: where in the state <- which rows]
const cases = [
  ['office documents', 'documents', [['data.documents', 'documents']]],
  ['certificates', 'certificates', [['data.certificates', 'certificates']]],
  ['dispatches', 'dispatches', [['data.dispatches', 'dispatches']]],
  ['users', 'users', [['data.users', 'users']]],
  ['employee exits', 'employeeexit', [['data.employees', 'employees'], ['data.employeeExits', 'employeeExits']]],
  ['work locations', 'worklocations', [['data.workLocations', 'workLocations']]],
  ['party master', 'partymaster', [['data.parties', 'parties']]],
  ['contractors', 'contractors', [['audit.contractors', 'contractors']]],
  ['audit document files', 'documentfiles', [['audit.documentFiles', 'documentFiles']]],
  ['audit letters', 'letters', [['audit.letters', 'letters']]],
  ['TDS deductions + deposits, each', 'tds', [['audit.tdsDeductions', 'tdsDeductions'], ['audit.tdsDeposits', 'tdsDeposits']]],
  ['TDS receivables', 'tdsreceivable', [['audit.tdsReceivables', 'tdsReceivables']]],
  ['bank statement', 'bankaudit', [['audit.bankTransactions', 'bankTransactions']]],
  ['leaves', 'leaves', [['audit.leaves', 'leaves']]],
  ['document expiry', 'docexpiry', [['enterprise.documents', 'entDocuments']]],
  ['enterprise audit log, first 1,000 of', 'auditlog', [['enterprise.auditEvents', 'auditEvents']]],
  ['vault automation alerts', 'automation', [['vault.alerts', 'alerts']]]
];
for (const [label, key, lists] of cases) {
  const fill = lists.map(([path, rowsKey]) => {
    const [store, list] = path.split('.');
    return `state.${store} = state.${store} || {}; state.${store}.${list} = benchRows.${rowsKey};`;
  }).join(' ');
  const setup = `state.page = '${key}'; pageSearch = ''; ${fill} rowLimits = Object.create(null);`;
  const draw = `() => pageDrawer('${key}')()`;
  await measure(b.page, `${label}, ${N}`, `${setup} ROW_STEP = 200;`, draw, 300);
  await measure(b.page, '  every row drawn', `${setup} ROW_STEP = ${N * 2};`, draw, 300);
}
await b.close();
await server.stop();
