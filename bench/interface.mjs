// Interface figures in chromium over a large store: the alert list, the
// dashboard drawing and the Hindi pass over a long table. Times are the
// scripts' own (no layout is forced); printed, never judged.
//   QMK_BINARY=build-bench/quillmark node bench/interface.mjs
import { ADMIN, editStore, openBrowser, setupCompany, signIn, startServer } from '../tests/e2e/helpers.mjs';

const RUNS = 9;

function day(offset) {
  const d = new Date(Date.now() + offset * 86400000);
  return d.toISOString().slice(0, 10);
}

// Dates spread over a year either side of today, so a good share of the
// records raises an alert and every branch of the list is taken.
function bigStore(store) {
  const spread = (i) => (i * 37) % 800 - 400;
  store.certificates = Array.from({ length: 5000 }, (_, i) => ({
    id: i + 1, name: `Licence ${i + 1}`, number: `LIC-${i}`, expiryDate: i % 10 === 0 ? '' : day(spread(i)), status: ''
  }));
  store.documents = Array.from({ length: 20000 }, (_, i) => ({
    id: i + 1, refNumber: `LTR/2026/${String(i + 1).padStart(5, '0')}`, subject: `Letter ${i + 1}`,
    status: i % 3 === 0 ? 'Pending' : 'Replied', followUpDate: i % 4 === 0 ? '' : day(spread(i))
  }));
  store.dispatches = Array.from({ length: 10000 }, (_, i) => ({
    id: i + 1, dispatchNo: `DSP/2026/${String(i + 1).padStart(5, '0')}`, itemName: 'Steel coil', partyName: `Party ${i % 300}`,
    destination: 'Pune', status: i % 5 === 0 ? 'Delivered' : 'Dispatched', expectedDelivery: day(spread(i))
  }));
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const first = await startServer();
await setupCompany(first);
const { dataDir } = first;
await first.stop();
editStore(dataDir, bigStore);
const server = await startServer({ dataDir });
const b = await openBrowser();
try {
  const { page } = b;
  await page.goto(server.url + '/');
  await signIn(page, ADMIN.username, ADMIN.password);
  const figures = await page.evaluate((runs) => {
    const time = (fn) => {
      const out = [];
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        fn();
        out.push(performance.now() - t0);
      }
      return out;
    };
    const alerts = getAlerts().length;
    const getAlertsMs = time(() => getAlerts());
    state.page = 'dashboard';
    const dashboardMs = time(() => renderPage());

    // A page of 2,000 table rows, drawn in English, then translated.
    const rows = [];
    for (let i = 0; i < 2000; i++) {
      rows.push([esc('Employee #' + i), esc(i % 2 ? 'Pending' : 'Present'), esc(dateFmt('2026-04-15')), esc(money(i * 101.5)),
        esc('Record note ' + i), badge(i % 3 ? 'Active' : 'Inactive'),
        '<button class="btn small" title="Edit">Edit</button><button class="btn small">Delete</button>']);
    }
    const html = pageHead('Employee Master', 'Every employee.', '<button class="btn">+ Add Employee</button>') +
      tableCard(['Name', 'Status', 'Date', 'Amount', 'Notes', 'Active', 'Actions'], rows);
    const content = document.getElementById('content');
    const english = state.data.company.language;
    state.data.company.language = 'Hindi';
    // The translation alone, not the parsing of the rows.
    const translateOnlyMs = [];
    for (let i = 0; i < runs; i++) {
      content.innerHTML = html;
      const t0 = performance.now();
      translateDOM(content);
      translateOnlyMs.push(performance.now() - t0);
    }
    state.data.company.language = english;
    return { alerts, getAlertsMs, dashboardMs, translateOnlyMs };
  }, RUNS);
  console.log(`store: 5000 certificates, 20000 documents, 10000 dispatches; ${figures.alerts} alerts`);
  console.log(`getAlerts            median ${median(figures.getAlertsMs).toFixed(1)} ms (aim: under 50 ms)`);
  console.log(`dashboard drawing    median ${median(figures.dashboardMs).toFixed(1)} ms (aim: under 100 ms)`);
  console.log(`translateDOM, 2000 table rows in Hindi  median ${median(figures.translateOnlyMs).toFixed(1)} ms (aim: under 200 ms)`);
} finally {
  await b.close();
  await server.stop();
}
