// The Settings page: what it shows for stored, empty, zero and missing
// values, and the four saves it makes one after another.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ADMIN, apiCall, expectToast, fakeModuleStates, openBrowser, seededServer, sidebarEntries, enterSignedIn
} from './helpers.mjs';

const SETTINGS_KEYS = [
  'configured',
  'enableDocuments', 'enableCertificates', 'enableGSTAudit', 'enableTDS', 'enableBank', 'enableEmployees', 'enableAttendance',
  'enableLeave', 'enablePayroll', 'enableDispatch', 'enableDocumentVault', 'enableComplianceAutomation', 'enableScannerAI',
  'enablePurchaseInvoices', 'enableDocumentMaster', 'enableCorrespondence', 'enablePageSetup', 'enablePrintingSetup',
  'enableEnterpriseAuditLog', 'enableWorkLocations', 'enableSalaryMaster', 'enableEmployeeExit', 'enablePartyMaster',
  'salaryAutoCreateEmployee', 'salaryShowBank', 'salaryShowPAN', 'salaryShowUAN', 'salaryShowPF', 'salaryShowESI', 'salaryShowTDS',
  'salaryShowAdvance', 'salaryShowSignature', 'salaryRoundNet', 'salarySlipTitle', 'salarySlipFooter',
  'experienceLetterTitle', 'relievingLetterTitle', 'exitLetterSignatory', 'exitLetterDesignation', 'exitShowConduct', 'exitShowServicePeriod',
  'printPageSize', 'printOrientation', 'printMarginMM', 'printShowLogo', 'printShowHeader', 'printShowFooter'
].sort();
const COMPANY_KEYS = ['name', 'code', 'address', 'phone', 'email', 'website', 'pan', 'gstin', 'logo', 'refPrefix', 'dispPrefix', 'language'].sort();
const AUDIT_KEYS = ['configured', 'gstAmountTolerance', 'gstCrossMonthWindow', 'enableProbableMatches', 'requireManualBill', 'tdsAmountTolerance'].sort();
const VAULT_KEYS = ['configured', 'enableDocumentVault', 'enableCompliance', 'enableScanner', 'enableLocalAI', 'autoAnalyzeOnImport',
  'dailyAutomation', 'defaultConfidentiality', 'certificateAlertDays', 'maxImportFileMB'].sort();

const LOGO = 'data:image/png;base64,iVBORw0KGgo=';

function moduleStates() {
  return {
    audit: { preferences: { configured: true, gstAmountTolerance: 0, gstCrossMonthWindow: 0, enableProbableMatches: false }, stats: {} },
    vault: {
      preferences: { configured: true, certificateAlertDays: 0, maxImportFileMB: 250, defaultConfidentiality: '', enableScanner: false, dailyAutomation: false },
      stats: {}, alerts: []
    }
  };
}

async function settingsServer() {
  return seededServer({
    change: (store) => {
      store.company.logo = LOGO;
      Object.assign(store.settings, { salarySlipTitle: '', enableLeave: false, enableScannerAI: false, printOrientation: 'landscape' });
    }
  });
}

// Signs in with the module states served, the preference saves answered by
// `preferenceSave`, every save body kept in `saves` ([path, body]) and the
// main state's settings passed through `editSettings`.
// Pages that a module switch hides, standing in until their own scripts are built.
const switchedPages = `for (const name of ['dispatchesPage', 'employeesPage']) window[name] = () => '<div class="stub"></div>';`;

async function openSettings(server, { preferenceSave, editSettings } = {}) {
  const b = await openBrowser({ initScript: switchedPages });
  const { page } = b;
  const saves = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && /\/save\//.test(r.url())) saves.push([new URL(r.url()).pathname, r.postDataJSON()]);
  });
  await fakeModuleStates(page, moduleStates());
  await page.route(/\/api\/(audit|vault)\/save\/preferences$/, (route) => (preferenceSave
    ? preferenceSave(route)
    : route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true}' })));
  if (editSettings) {
    await page.route(/\/api\/state$/, async (route) => {
      const res = await route.fetch();
      const json = await res.json();
      editSettings(json.settings);
      await route.fulfill({ response: res, json });
    });
  }
  await enterSignedIn(page, server, ADMIN.username, ADMIN.password);
  await page.click('#sideNav [data-go="settings"]');
  return { b, page, saves };
}

const value = (page, id) => page.inputValue('#' + id);
const ticked = (page, id) => page.isChecked('#' + id);

test('settings: shown values and defaults, then the four saves in order', async (t) => {
  const server = await settingsServer();
  let release;
  const held = new Promise((r) => { release = r; });
  const { b, page, saves } = await openSettings(server, {
    // The audit save is held until the test lets it go, so the user can move on meanwhile.
    preferenceSave: async (route) => {
      if (route.request().url().includes('/audit/')) await held;
      await route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true}' });
    },
    // A field the state leaves out shows ticked.
    editSettings: (s) => { delete s.enableScannerAI; }
  });
  t.after(async () => { await b.close(); await server.stop(); });

  assert.equal(await page.textContent('#content h2'), 'Application Settings');
  const shown = {};
  for (const id of ['co_name', 'co_language', 'co_refPrefix', 'st_salarySlipTitle', 'st_salarySlipFooter', 'st_printPageSize',
    'st_printOrientation', 'st_printMarginMM', 'st_exitLetterSignatory', 'vp_defaultConfidentiality', 'vp_certificateAlertDays',
    'vp_maxImportFileMB', 'ap_gstAmountTolerance', 'ap_gstCrossMonthWindow', 'ap_tdsAmountTolerance']) shown[id] = await value(page, id);
  assert.deepEqual(shown, {
    co_name: 'Sharma Traders Pvt Ltd', co_language: 'English', co_refPrefix: 'LTR',
    st_salarySlipTitle: 'SALARY SLIP', st_salarySlipFooter: 'This is a computer-generated salary slip.',
    st_printPageSize: 'A4', st_printOrientation: 'landscape', st_printMarginMM: '12', st_exitLetterSignatory: 'Authorised Signatory',
    // Zero and empty show the default, except the three matching numbers, where 0 stays 0 and only absence defaults.
    vp_defaultConfidentiality: 'Internal', vp_certificateAlertDays: '30', vp_maxImportFileMB: '250',
    ap_gstAmountTolerance: '0', ap_gstCrossMonthWindow: '0', ap_tdsAmountTolerance: '1'
  });
  const ticks = {};
  for (const id of ['st_enableLeave', 'st_enableScannerAI', 'st_enableDispatch', 'st_enableDocumentVault', 'vp_enableDocumentVault',
    'vp_enableScanner', 'vp_dailyAutomation', 'vp_enableLocalAI', 'ap_enableProbableMatches', 'ap_requireManualBill']) ticks[id] = await ticked(page, id);
  assert.deepEqual(ticks, {
    st_enableLeave: false, st_enableScannerAI: true, st_enableDispatch: true, st_enableDocumentVault: true, vp_enableDocumentVault: true,
    vp_enableScanner: false, vp_dailyAutomation: false, vp_enableLocalAI: true, ap_enableProbableMatches: false, ap_requireManualBill: true
  });

  // The vault switch of the module list and the vault preference are two controls.
  await page.uncheck('#st_enableDocumentVault');
  await page.uncheck('#st_enableDispatch');
  await page.fill('#vp_maxImportFileMB', '250.4');
  await page.click('text=Save All Settings');
  await page.waitForFunction(() => document.querySelector('[data-act="saveSettings"]').disabled);
  // While the save runs the user opens Dispatch, which the save switches off.
  await page.click('#sideNav [data-go="dispatches"]');
  release();
  await expectToast(page, 'All settings saved');

  assert.deepEqual(saves.map((s) => s[0]), ['/api/save/company', '/api/save/settings', '/api/audit/save/preferences', '/api/vault/save/preferences']);
  const [company, settings, audit, vault] = saves.map((s) => s[1]);
  assert.deepEqual(Object.keys(company).sort(), COMPANY_KEYS);
  assert.equal(company.logo, LOGO);
  assert.equal(company.language, 'English');
  assert.deepEqual(Object.keys(settings).sort(), SETTINGS_KEYS);
  assert.equal(settings.configured, true);
  assert.deepEqual([settings.enableDispatch, settings.enableDocumentVault, settings.enableLeave, settings.enableScannerAI, settings.enableEmployees],
    [false, false, false, true, true]);
  assert.deepEqual([settings.salarySlipTitle, settings.printMarginMM, settings.printOrientation, settings.printPageSize], ['SALARY SLIP', 12, 'landscape', 'A4']);
  assert.deepEqual(Object.keys(audit).sort(), AUDIT_KEYS);
  assert.deepEqual(audit, { configured: true, gstAmountTolerance: 0, gstCrossMonthWindow: 0, tdsAmountTolerance: 1, enableProbableMatches: false, requireManualBill: true });
  assert.deepEqual(Object.keys(vault).sort(), VAULT_KEYS);
  assert.equal(vault.enableDocumentVault, true);
  assert.deepEqual([vault.certificateAlertDays, vault.maxImportFileMB, vault.defaultConfidentiality, vault.enableScanner], [30, 250, 'Internal', false]);

  // The frame follows the new switches, and the page that was switched off gives way to the dashboard.
  const entries = (await sidebarEntries(page)).map((e) => e[1]);
  assert.equal(entries.includes('dispatches'), false);
  assert.equal(entries.includes('employees'), true);
  assert.equal(await page.textContent('#pageTitle'), 'Dashboard');
  const st = await apiCall(server, '/api/state', { token: await page.evaluate(() => state.token) });
  assert.deepEqual([st.json.settings.enableDispatch, st.json.settings.enableDocumentVault, st.json.settings.enableScannerAI], [false, false, true]);
  assert.deepEqual(b.errors, []);
});

test('settings: a refused save stops the sequence and keeps what went before', async (t) => {
  const server = await settingsServer();
  const { b, page, saves } = await openSettings(server, {
    preferenceSave: (route) => route.fulfill({ status: 400, contentType: 'application/json', body: '{"error":"Tolerance out of range"}' })
  });
  t.after(async () => { await b.close(); await server.stop(); });

  await page.fill('#co_name', 'Sharma Traders LLP');
  await page.fill('#ap_gstAmountTolerance', '99999');
  await page.click('text=Save All Settings');
  await expectToast(page, 'Tolerance out of range', 'error');
  assert.deepEqual(saves.map((s) => s[0]), ['/api/save/company', '/api/save/settings', '/api/audit/save/preferences']);
  // Not redrawn: the typed values are still there.
  assert.equal(await value(page, 'ap_gstAmountTolerance'), '99999');
  const st = await apiCall(server, '/api/state', { token: await page.evaluate(() => state.token) });
  assert.equal(st.json.company.name, 'Sharma Traders LLP');
  assert.equal(st.json.company.logo, LOGO);

  // A refusal of the first save sends nothing after it.
  saves.length = 0;
  await page.fill('#co_name', '');
  await page.click('text=Save All Settings');
  await expectToast(page, 'Company name and address are required', 'error');
  assert.deepEqual(saves.map((s) => s[0]), ['/api/save/company']);
  assert.deepEqual(b.errors, []);
});

test('settings: a build without the audit and vault stores saves the other two', async (t) => {
  const server = await settingsServer();
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST') posts.push(new URL(r.url()).pathname); });
  await fakeModuleStates(page, {});
  await enterSignedIn(page, server, ADMIN.username, ADMIN.password);
  await page.click('#sideNav [data-go="settings"]');
  assert.equal(await page.locator('#ap_gstAmountTolerance, #vp_certificateAlertDays').count(), 0);
  await page.click('text=Save All Settings');
  await expectToast(page, 'All settings saved');
  assert.deepEqual(posts.filter((p) => p.includes('/save/')), ['/api/save/company', '/api/save/settings']);
});
