// Shared harness of the browser tests: starts the real server on a free
// loopback port over a temporary data folder and drives Debian's chromium
// through playwright-core (no browser download).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after } from 'node:test';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const outDir = path.join(here, 'out');

export const BINARY = path.resolve(repoRoot, process.env.QMK_BINARY || 'build-test/quillmark');
// Debian's Chromium through chromium.sh, which turns off what each of its
// windows would preload beside the page.
export const CHROMIUM = path.join(here, 'chromium.sh');

export const ADMIN = { fullName: 'Asha Menon', username: 'asha', password: 'Ledger2024' };
export const COMPANY = {
  name: 'Sharma Traders Pvt Ltd', code: 'STPL', address: '14 MG Road, Pune 411001',
  phone: '+91 20 2555 0101', email: 'office@sharmatraders.in', website: 'sharmatraders.in',
  pan: 'AAACS1234K', gstin: '27AAACS1234K1Z5'
};

// Temporary folders and server processes of this test file, cleared when it ends.
const tempDirs = [];
const children = new Set();
process.on('exit', () => {
  for (const c of children) c.kill('SIGKILL');
  for (const d of tempDirs) fs.rmSync(d, { recursive: true, force: true });
});

export function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  tempDirs.push(dir);
  return dir;
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Starts the server; resolves once "/" answers. opts: dataDir, args, testMode,
// port, env (variables added to the server's environment), openWindow (leave
// QMK_NO_OPEN unset, so the server tries to open a browser).
// A port picked here can be taken by another process before the server binds
// it (tests run side by side, and browsers open connections of their own), so
// a start refused for that reason is tried again on a new port.
export async function startServer(opts = {}) {
  if (!fs.existsSync(BINARY)) throw new Error(`server binary not found: ${BINARY} (set QMK_BINARY)`);
  const dataDir = opts.dataDir || tempDir('qmk-e2e-data-');
  for (let attempt = 1; ; attempt++) {
    const port = opts.port || await freePort();
    const started = await startOnPort(opts, dataDir, port);
    if (started.server) return started.server;
    const portTaken = /address in use/.test(started.stderr);
    if (opts.port || !portTaken || attempt >= 5) {
      throw new Error(`server did not start on http://127.0.0.1:${port}: ${started.stderr}`);
    }
  }
}

async function startOnPort(opts, dataDir, port) {
  const env = { ...process.env, ...(opts.env || {}), QMK_DATA_DIR: dataDir, QMK_LISTEN: `127.0.0.1:${port}`, QMK_NO_OPEN: '1' };
  if (opts.openWindow) delete env.QMK_NO_OPEN;
  delete env.QMK_TEST_MODE;
  if (opts.testMode) env.QMK_TEST_MODE = '1';
  const child = spawn(BINARY, opts.args || [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  children.add(child);
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const stderrDone = new Promise((resolve) => child.stderr.on('close', resolve));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => {
    children.delete(child);
    resolve({ code, signal });
  }));
  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + PATIENCE;
  let ready = false;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) break;
    try {
      const res = await fetch(url + '/', { signal: AbortSignal.timeout(1000) });
      if (res.status === 200) { ready = true; break; }
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  if (!ready) {
    child.kill('SIGKILL');
    // The exit can be seen before the last of stderr is read: wait for both,
    // so the reason the server gave is part of the failure.
    await Promise.race([Promise.all([exited, stderrDone]), new Promise((r) => setTimeout(r, 5000))]);
    return { stderr };
  }
  return { server: {
    url, port, dataDir,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      }
    }
  } };
}

// JSON request against a running server, outside the browser.
export async function apiCall(server, route, { method = 'GET', body, token } = {}) {
  const headers = {};
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  if (token) headers.Authorization = 'Bearer ' + token;
  const res = await fetch(server.url + route, {
    method, headers, body: body === undefined ? undefined : JSON.stringify(body)
  });
  const text = await res.text();
  let json = null;
  try { json = JSON.parse(text); } catch { /* plain-text reply */ }
  return { status: res.status, json, text };
}

export async function setupCompany(server, company = COMPANY, admin = ADMIN) {
  const r = await apiCall(server, '/api/setup', {
    method: 'POST',
    body: {
      company: { ...company, logo: '', refPrefix: 'LTR', dispPrefix: 'DSP', language: 'English' },
      adminName: admin.fullName, username: admin.username, password: admin.password
    }
  });
  if (r.status !== 200) throw new Error(`setup failed: ${r.status} ${r.text}`);
}

// Asks the server for a recovery code and reads it from the file it names,
// as the person at the computer would.
export async function recoveryCode(server) {
  const r = await apiCall(server, '/api/recovery/code', { method: 'POST' });
  if (r.status !== 200) throw new Error(`recovery code failed: ${r.status} ${r.text}`);
  return readRecoveryCodeFile(server, r.json.file);
}

// The reply names the file only; it lies in the data folder.
export function readRecoveryCodeFile(server, file) {
  return fs.readFileSync(path.join(server.dataDir, file), 'utf8').split('\n')[1].trim();
}

export async function recoveryCreateUser(server, user, company = COMPANY) {
  const recoveryCodeTyped = await recoveryCode(server);
  const r = await apiCall(server, '/api/recovery/create-user', {
    method: 'POST',
    body: { companyName: company.name, verification: company.pan, recoveryCode: recoveryCodeTyped, fullName: user.fullName, username: user.username, password: user.password }
  });
  if (r.status !== 200) throw new Error(`create-user failed: ${r.status} ${r.text}`);
  return r.json;
}

// Rewrites parts of the main store file; the server must be stopped.
export function editStore(dataDir, change, name = 'quillmark_data.json') {
  const file = path.join(dataDir, name);
  const store = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
  change(store);
  fs.writeFileSync(file, JSON.stringify(store, null, 2));
}

export function editEnterpriseStore(dataDir, change) {
  editStore(dataDir, change, 'quillmark_enterprise_data.json');
}

// How long any wait for an event (a selector, a reply, a download, a toast)
// lasts before the test fails: far past what a quiet machine needs, so that a
// small or busy one is slow but not failed.
export const PATIENCE = 60000;

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-quic', '--no-first-run'
];

// Under the test runner, one Chromium per test file, started on first use
// (a start costs far more than a context) and closed when the file's tests
// end; elsewhere (the page benchmarks) one per openBrowser(). Each
// openBrowser() gets a context of its own, which shares no cookies, storage or
// cache with another, as a fresh profile would not.
const underTestRunner = Boolean(process.env.NODE_TEST_CONTEXT);
let sharedBrowser = null;
function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}
function fileBrowser() {
  if (!sharedBrowser) {
    const started = launchBrowser();
    sharedBrowser = started;
    started.then((b) => b.on('disconnected', () => { if (sharedBrowser === started) sharedBrowser = null; }),
      () => { if (sharedBrowser === started) sharedBrowser = null; });
  }
  return sharedBrowser;
}
if (underTestRunner) {
  after(async () => {
    const started = sharedBrowser;
    sharedBrowser = null;
    if (started) await started.then((b) => b.close(), () => {});
  });
}

// A fresh browser context each time. Resolves to { context, page, close }.
export async function openBrowser({ width = 1366, height = 768, initScript, timezoneId = 'Asia/Kolkata' } = {}) {
  const own = underTestRunner ? null : await launchBrowser();
  const context = await (own || await fileBrowser()).newContext({
    viewport: { width, height },
    locale: 'en-IN',
    timezoneId,
    acceptDownloads: true
  });
  context.setDefaultTimeout(PATIENCE);
  await context.addInitScript(TOAST_LOG);
  if (initScript) await context.addInitScript(initScript);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  return {
    context, page, errors,
    async close() {
      await context.close();
      if (own) await own.close();
    }
  };
}

export async function signIn(page, username, password) {
  await page.fill('#loginUser', username);
  await page.fill('#loginPass', password);
  await page.click('#loginBtn');
  await page.waitForSelector('#sidebar');
}

// The side bar as [group, label] pairs in drawing order.
export async function sidebarEntries(page) {
  return page.$$eval('#sideNav > *', (nodes) => {
    const out = [];
    let group = '';
    for (const n of nodes) {
      if (n.classList.contains('nav-group')) group = n.textContent;
      else out.push([group, n.getAttribute('data-go'), n.querySelector('.nav-label').textContent]);
    }
    return out;
  });
}

export async function toastText(page) {
  await page.waitForSelector('#toast.show');
  return page.textContent('#toast');
}

export async function screenshot(page, name) {
  fs.mkdirSync(outDir, { recursive: true });
  const file = path.join(outDir, name + '.png');
  await page.screenshot({ path: file });
  return file;
}

// Waits until the toast shows exactly this text (an earlier toast may still be
// up), or has shown it since the last wait or clearToast: a toast stays up
// 2.6 s, and a busy machine can take longer than that between two looks.
export async function expectToast(page, text, type) {
  await page.waitForFunction(([t, k]) => {
    const el = document.getElementById('toast');
    const shown = (window.__qmkToasts || []).concat(el && el.classList.contains('show') ? [[el.textContent, el.className]] : []);
    return shown.some(([text, cls]) => text === t && (!k || cls.split(' ').includes(k)));
  }, [text, type]).catch(async () => {
    const now = await page.evaluate(() => {
      const el = document.getElementById('toast');
      return el ? `${el.className}: ${el.textContent}` : 'no toast element';
    });
    throw new Error(`expected toast "${text}"${type ? ` (${type})` : ''}, found ${now}`);
  });
  await page.evaluate(() => { window.__qmkToasts = []; });
}

// Keeps each toast as it is shown, for expectToast.
const TOAST_LOG = `new MutationObserver((changes) => {
  for (const { target } of changes) {
    if (target.id === 'toast' && target.classList.contains('show')) {
      (window.__qmkToasts ||= []).push([target.textContent, target.className]);
    }
  }
}).observe(document, { subtree: true, attributes: true, attributeFilter: ['class'] });`;

export async function storedToken(page) {
  return page.evaluate(() => sessionStorage.getItem('qmk_token'));
}

// Serves the audit, vault and enterprise states from `states` (read again on
// every request, so a test may change them), whichever of those stores this
// build has. A module left out of `states` answers as a build without it.
export async function fakeModuleStates(page, states) {
  for (const module of ['audit', 'vault', 'enterprise']) {
    await page.route(`**/api/${module}/state`, (route) => {
      const body = states[module];
      if (body === undefined) return route.fulfill({ status: 404, contentType: 'text/plain', body: '404 page not found' });
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
    });
  }
}

// Rewrites parts of the vault store file; the server must be stopped.
export function editVaultStore(dataDir, change) {
  editStore(dataDir, change, 'quillmark_vault_data.json');
}

// Users made with the recovery route (always Admin) beside the Super Admin of
// setupCompany, all with this password, given their roles in the store.
export const ROLE_PASSWORD = 'Office2024';

// One user of each role beside the Super Admin, for seededServer.
export const ROLE_USERS = [
  { username: 'admin2', fullName: 'Second Admin', role: 'Admin' },
  { username: 'accounts', fullName: 'Accounts Clerk', role: 'Accounts' },
  { username: 'hrdesk', fullName: 'HR Desk', role: 'HR' },
  { username: 'store', fullName: 'Store Keeper', role: 'Store / Dispatch' },
  { username: 'manager', fullName: 'Office Manager', role: 'Management' }
];

// A set-up server whose store holds `users` ({ username, fullName, role })
// and whatever `change(store)` writes into the store file before it starts.
// seed(server) runs on the first start, after the users are made;
// enterprise(store) rewrites the enterprise store file, vault(store, dataDir)
// the vault store file; env goes to the server that is returned.
// The first start (a set-up, users made, seed) costs more than the server
// that is returned, so its folder is kept: the test file's next server with
// the same users, and with no seed or a seed of the same seedKey (a text
// naming what seed stores), starts from a copy of it.
export async function seededServer({ users = [], change, seed, seedKey, enterprise, vault, env } = {}) {
  const key = !seed || seedKey !== undefined ? JSON.stringify([users, seedKey]) : null;
  const dataDir = key && preparedFolders.has(key)
    ? copyFolder(preparedFolders.get(key), 'qmk-e2e-data-')
    : await prepareFolder(users, seed);
  if (key && !preparedFolders.has(key)) preparedFolders.set(key, copyFolder(dataDir, 'qmk-e2e-prepared-'));
  editStore(dataDir, (store) => {
    for (const u of store.users) {
      const want = users.find((x) => x.username === u.username);
      if (want) u.role = want.role;
    }
    if (change) change(store);
  });
  if (enterprise) editEnterpriseStore(dataDir, enterprise);
  if (vault) editVaultStore(dataDir, (store) => vault(store, dataDir));
  return startServer({ dataDir, env });
}

const preparedFolders = new Map();

async function prepareFolder(users, seed) {
  const first = await startServer();
  await setupCompany(first);
  for (const u of users) await recoveryCreateUser(first, { ...u, password: ROLE_PASSWORD });
  if (seed) await seed(first);
  await first.stop();
  return first.dataDir;
}

function copyFolder(from, prefix) {
  const to = tempDir(prefix);
  fs.cpSync(from, to, { recursive: true });
  return to;
}

// Hides the toast, so that expectToast waits for the next one even when it
// repeats the text still on show.
export async function clearToast(page) {
  await page.evaluate(() => {
    const el = document.getElementById('toast');
    if (el) el.className = 'toast';
    window.__qmkToasts = [];
  });
}

// Signs in through the API; resolves to the session token.
export async function loginToken(server, username = ADMIN.username, password = ADMIN.password) {
  const r = await apiCall(server, '/api/login', { method: 'POST', body: { username, password } });
  if (r.status !== 200) throw new Error(`login failed: ${r.status} ${r.text}`);
  return r.json.token;
}

// Saves one record through the API and fails on any refusal.
export async function apiSave(server, token, kind, body) {
  const r = await apiCall(server, '/api/save/' + kind, { method: 'POST', body, token });
  if (r.status !== 200) throw new Error(`save ${kind} failed: ${r.status} ${r.text}`);
}

// Saves records of one kind in order.
export async function apiSaveAll(server, token, kind, list) {
  for (const body of list) await apiSave(server, token, kind, body);
}

export async function apiState(server, token) {
  const r = await apiCall(server, '/api/state', { token });
  if (r.status !== 200) throw new Error(`state failed: ${r.status} ${r.text}`);
  return r.json;
}

// A server of its own with the company set up, and a browser signed in as
// the Super Admin. opts.time fixes the page's clock; opts.seed(server,
// token) stores records before the page loads; opts.change(store) then
// rewrites the main store file, between a stop and a new start. Cleaned up
// when t ends.
export async function signedInSession(t, opts = {}) {
  let server = await startServer();
  t.after(() => server.stop());
  await setupCompany(server);
  let token = await loginToken(server);
  if (opts.seed) await opts.seed(server, token);
  if (opts.change) {
    await server.stop();
    editStore(server.dataDir, opts.change);
    server = await startServer({ dataDir: server.dataDir });
    token = await loginToken(server);
  }
  const b = await openBrowser();
  t.after(() => b.close());
  const { page } = b;
  if (opts.time) await page.clock.install({ time: new Date(opts.time) });
  page.on('dialog', (d) => d.accept());
  await enterSignedIn(page, server, opts.username, opts.password);
  return { server, token, b, page };
}

// Opens the interface signed in with a session of its own, as a reload of a
// signed-in tab does: the sign-in form, tested on its own, is passed by. The
// token goes into the tab's storage ahead of its first load only, so a later
// sign-out and reload find none.
export async function enterSignedIn(page, server, username = ADMIN.username, password = ADMIN.password) {
  const token = await loginToken(server, username, password);
  await page.addInitScript((t) => {
    if (sessionStorage.getItem('qmk_e2e_entered')) return;
    sessionStorage.setItem('qmk_e2e_entered', '1');
    sessionStorage.setItem('qmk_token', t);
  }, token);
  await page.goto(server.url + '/');
  await page.waitForSelector('#sidebar');
}

// Clicks and waits for the toast that the click brings.
export async function clickForToast(page, selector, text, type) {
  await clearToast(page);
  await page.click(selector);
  await expectToast(page, text, type);
}

// Clicks what opens a dialog and waits until the dialog has taken the focus:
// a field filled before that could lose its keys to the focus move.
export async function openDialog(page, selector) {
  await page.click(selector);
  await dialogFocused(page);
}

export async function dialogFocused(page) {
  await page.waitForFunction(() => {
    const layers = document.querySelectorAll('.modal-layer');
    const top = layers[layers.length - 1];
    return top && top.contains(document.activeElement);
  });
}

// Saves one audit record through the API and fails on any refusal.
export async function auditSave(server, token, kind, body) {
  const r = await apiCall(server, '/api/audit/save/' + kind, { method: 'POST', body, token });
  if (r.status !== 200) throw new Error(`audit save ${kind} failed: ${r.status} ${r.text}`);
}

export async function auditState(server, token) {
  const r = await apiCall(server, '/api/audit/state', { token });
  if (r.status !== 200) throw new Error(`audit state failed: ${r.status} ${r.text}`);
  return r.json;
}

// A statement import through the API: `content` is the file's text or bytes.
export async function auditImport(server, token, kind, { name, content, gstUnitId = 0, month = '', accountId = '' }) {
  const form = new FormData();
  form.append('file', new Blob([content]), name);
  form.append('gstUnitId', String(gstUnitId));
  form.append('accountId', String(accountId));
  form.append('month', month);
  const res = await fetch(server.url + '/api/audit/import/' + kind, {
    method: 'POST', headers: { Authorization: 'Bearer ' + token }, body: form
  });
  const text = await res.text();
  if (res.status !== 200) throw new Error(`audit import ${kind} failed: ${res.status} ${text}`);
  return JSON.parse(text);
}

// The date `days` from today on this machine's calendar, as YYYY-MM-DD.
// Today (plus `days`) as the pages see it: in the browser's time zone
// (openBrowser's default), which runs ahead of this process's from 18:30 UTC.
export function browserDate(days = 0, timeZone = 'Asia/Kolkata') {
  const at = new Date(Date.now() + days * 86400000);
  return new Intl.DateTimeFormat('en-CA', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit' }).format(at);
}

export function localDate(days = 0) {
  const d = new Date();
  d.setDate(d.getDate() + days);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// A YYYY-MM-DD date's day count as the server and the pages give it:
// calendar days from today's local date to it.
export function wholeDaysUntil(date) {
  const [y, m, d] = date.split('-').map(Number);
  const now = new Date();
  return Math.round((Date.UTC(y, m - 1, d) - Date.UTC(now.getFullYear(), now.getMonth(), now.getDate())) / 86400000);
}

export const fixture = (...parts) => path.join(repoRoot, 'tests', 'fixtures', ...parts);

// Chooses an employee in a dialog's employee chooser (the hidden field `id`)
// as a person does: types `text` and picks the first employee it finds.
export async function chooseEmployee(page, id, text) {
  await page.fill(`#${id}Search`, text);
  await page.waitForSelector(`#${id}List [role="option"]`);
  await page.press(`#${id}Search`, 'Enter');
}

// The employees a chooser offers for `text`; with no text, the list the
// down arrow opens.
export async function chooserOffers(page, id, text) {
  await page.fill(`#${id}Search`, text);
  if (!text) await page.press(`#${id}Search`, 'ArrowDown');
  await page.waitForSelector(`#${id}List:not([hidden])`);
  return page.$$eval(`#${id}List li`, (o) => o.map((x) => x.textContent));
}
