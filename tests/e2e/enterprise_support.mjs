// What the enterprise page tests share: a server whose stores were seeded
// before it started, a browser signed in as one of its users, and readers
// of the drawn table.
import { ADMIN, apiCall, enterSignedIn, loginToken, openBrowser, seededServer } from './helpers.mjs';

export const UNITS = [
  { code: 'MH01', legalName: 'Sharma Traders Pvt Ltd', tradeName: 'Sharma Traders Pune', gstin: '27AAACS1234K1Z5', defaultGST: false, active: true },
  { code: 'KA01', legalName: 'Sharma Traders Pvt Ltd', tradeName: 'Sharma Traders Bengaluru', gstin: '29AAACS1234K1Z1', defaultGST: true, active: true }
];

// A set-up server with `users` ({ username, fullName, role }), the GST units
// `units` in the audit store, and `change(store)` and `enterprise(store)`
// applied to the main and enterprise store files before the server that is
// returned started.
export async function enterpriseServer(t, { users = [], units = [], change, enterprise, env } = {}) {
  const server = await seededServer({
    users, change, enterprise, env,
    seedKey: JSON.stringify(units),
    async seed(first) {
      const token = await loginToken(first);
      // A new unit is always stored active; an inactive one is saved again as an edit.
      const saveUnit = async (body) => {
        const r = await apiCall(first, '/api/audit/save/gst-units', { method: 'POST', body, token });
        if (r.status !== 200) throw new Error(`unit save failed: ${r.status} ${r.text}`);
      };
      for (const u of units) await saveUnit(u);
      for (const [i, u] of units.entries()) if (u.active === false) await saveUnit({ ...u, id: i + 1 });
    }
  });
  t.after(() => server.stop());
  return server;
}

// A browser signed in to the server; confirmations are accepted.
export async function openAs(t, server, username = ADMIN.username, password = ADMIN.password) {
  const b = await openBrowser();
  t.after(() => b.close());
  const { page } = b;
  page.on('dialog', (d) => d.accept());
  await enterSignedIn(page, server, username, password);
  return { b, page };
}

export async function goTo(page, key) {
  await page.click(`#sideNav [data-go="${key}"]`);
  await page.waitForFunction((k) => state.page === k, key);
}

// The body rows of the page's table as lists of cell texts.
export async function tableRows(page) {
  return page.$$eval('#content .data-table tbody tr', (trs) => trs
    .filter((tr) => !tr.querySelector('.empty-cell'))
    .map((tr) => Array.from(tr.cells, (c) => c.innerText.trim())));
}

export async function tableFoot(page) {
  return page.textContent('#content .table-foot');
}

// The tool-bar and row buttons of the page, by their text.
export async function buttonTexts(page, scope = '#content') {
  return page.$$eval(`${scope} button`, (bs) => bs.map((b) => b.textContent.trim()));
}

export async function dialogTitle(page) {
  return page.$eval('.modal-layer:last-of-type .modal-head h3', (h) => h.textContent);
}

export async function dialogCount(page) {
  return page.$$eval('.modal-layer', (ls) => ls.length);
}

// The enterprise state as the server holds it now.
export async function enterpriseState(server, token) {
  const r = await apiCall(server, '/api/enterprise/state', { token });
  if (r.status !== 200) throw new Error(`enterprise state failed: ${r.status} ${r.text}`);
  return r.json;
}

// Clicks the button with this text inside the topmost dialog.
export async function dialogButton(page, text) {
  await page.click(`.modal-layer:last-of-type button:text-is("${text}")`);
}

// Clicks the row button with this text in the row that holds `rowText`.
export async function rowButton(page, rowText, text) {
  await page.click(`#content .data-table tbody tr:has-text("${rowText}") button:text-is("${text}")`);
}
