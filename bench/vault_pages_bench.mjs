// The Document Vault page over 5,000 documents, in chromium: its drawing and
// its redraw after a search, each the median of several runs, printed beside
// the browser's parse and layout of that markup. Figures only; nothing here
// passes or fails.
//
//   QMK_BINARY=build-bench/quillmark node bench/vault_pages_bench.mjs
import { editVaultStore, openBrowser, setupCompany, startServer, tempDir } from '../tests/e2e/helpers.mjs';
import { measure } from './page_timing.mjs';

const COUNT = 5000;
const KINDS = [
  ['Certificates & Licences', 'Factory Licence', 'Factory Licence'], ['Balance Sheets', 'Audited Financial Statements', 'Balance Sheet'],
  ['GST Purchase Bills', 'Purchase Invoice', 'Invoice'], ['Electricity Bills', 'Electricity Document', 'Power bill'],
  ['EPFO Challans', 'Monthly Challan', 'EPFO challan'], ['ESIC Challans', 'Monthly Challan', 'ESIC challan'],
  ['Land & Property', 'Sale Deed', 'Sale deed'], ['Loans & Banking', 'Sanction Letter', 'Loan sanction']
];
const STATUSES = ['Active', 'Stored', 'Filed', 'Archived', 'Expiring Soon', 'Expired'];

function pad(n, w) {
  return String(n).padStart(w, '0');
}

function documents() {
  return Array.from({ length: COUNT }, (_, i) => {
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

const dataDir = tempDir('qmk-bench-vault-');
let server = await startServer({ dataDir });
await setupCompany(server);
await server.stop();
editVaultStore(dataDir, (s) => {
  s.documents = documents();
  s.seq = { ...s.seq, document: COUNT };
});
server = await startServer({ dataDir, testMode: true });
const b = await openBrowser({ width: 1366, height: 768 });
await b.page.goto(server.url + '/');
await b.page.waitForSelector('#sidebar', { timeout: 120000 });

const draw = '() => vaultPage()';
const filter = (f) => `state.page = 'vault'; vaultFilter = ${JSON.stringify({ q: '', category: '', status: '', period: '', ...f })};`;
await measure(b.page, `vault page, ${COUNT} documents`, filter({}), draw, 300);
await measure(b.page, 'vault page, search redraw ("epfo")', filter({ q: 'epfo' }), draw, 300);
await measure(b.page, 'vault page, FY / Month 2025-26', filter({ period: '2025-26' }), draw, 300);
await b.close();
await server.stop();
