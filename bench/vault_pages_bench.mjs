// The Document Vault page over 5,000 documents, in chromium: its drawing and
// its redraw after a search, each the median of several runs, printed beside
// the browser's parse and layout of that markup. Figures only; nothing here
// passes or fails.
//
//   QMK_BINARY=build-bench/quillmark node bench/vault_pages_bench.mjs
import { editVaultStore, openBrowser, setupCompany, startServer, tempDir } from '../tests/e2e/helpers.mjs';
import { measure } from './page_timing.mjs';
import { vaultDocuments } from './page_stores.mjs';

const COUNT = 5000;

const dataDir = tempDir('qmk-bench-vault-');
let server = await startServer({ dataDir });
await setupCompany(server);
await server.stop();
editVaultStore(dataDir, (s) => {
  s.documents = vaultDocuments(COUNT);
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
