// Attachments, exports and deletes through the interface's own helpers
// against the real routes: a signed-in page uploads the real PDF and PNG
// fixtures, opens them, downloads an export and deletes a record.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ADMIN, apiCall, expectToast, openBrowser, repoRoot, setupCompany, signIn, startServer, storedToken, tempDir } from './helpers.mjs';

const fixtures = path.join(repoRoot, 'tests', 'fixtures', 'readers');

let server;
let b;
let page;
let token;

before(async () => {
  server = await startServer();
  await setupCompany(server);
  b = await openBrowser();
  page = b.page;
  await page.goto(server.url + '/');
  await signIn(page, ADMIN.username, ADMIN.password);
  token = await storedToken(page);
});

after(async () => {
  await b?.close();
  await server?.stop();
});

async function state() {
  const r = await apiCall(server, '/api/state', { token });
  assert.equal(r.status, 200, r.text);
  return r.json;
}

// Chooses a file in a file field of the page, as a dialog's field would hold it.
async function chooseFile(file) {
  await page.evaluate(() => {
    document.getElementById('attachmentFile')?.remove();
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'attachmentFile';
    document.body.appendChild(input);
  });
  await page.setInputFiles('#attachmentFile', file);
}

test('uploaded files open inline when inert and download otherwise', async () => {
  const saved = await apiCall(server, '/api/save/documents', { method: 'POST', token, body: { subject: 'Lease deed' } });
  assert.equal(saved.status, 200, saved.text);
  const id = (await state()).documents[0].id;

  await chooseFile(path.join(fixtures, 'letter.pdf'));
  const reply = await page.evaluate((i) => uploadAttachment('documents', i), id);
  assert.equal(reply.ok, true);
  assert.match(reply.filename, /^\d+_letter\.pdf$/);
  assert.equal((await state()).documents[0].attachment, reply.filename);
  assert.deepEqual(fs.readFileSync(path.join(server.dataDir, 'attachments', reply.filename)),
    fs.readFileSync(path.join(fixtures, 'letter.pdf')));

  const popup = page.context().waitForEvent('page');
  assert.equal(await page.evaluate((n) => openSecure('/api/attachment/' + n), reply.filename), true);
  const w = await popup;
  assert.match(w.url(), /^blob:/);
  await w.close();

  // An uploaded web page: saved as a file under its stored name, never shown.
  const html = path.join(tempDir('qmk-e2e-upload-'), 'invoice.html');
  fs.writeFileSync(html, '<script>window.opener && (window.opener.__pwned = 1); document.title = "ran"</script>');
  await chooseFile(html);
  const page2 = await page.evaluate((i) => uploadAttachment('documents', i), id);
  const download = page.waitForEvent('download');
  await page.evaluate((n) => openSecure('/api/attachment/' + n), page2.filename);
  assert.equal((await download).suggestedFilename(), page2.filename);

  // Opened straight in a tab of the interface's origin, it is still only a download.
  const tab = await b.context.newPage();
  await tab.setExtraHTTPHeaders({ Authorization: 'Bearer ' + token });
  const direct = tab.waitForEvent('download');
  await tab.goto(server.url + '/api/attachment/' + page2.filename).catch(() => {});
  assert.equal((await direct).suggestedFilename(), page2.filename);
  await tab.close();
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // The PNG fixture on a certificate, then a record that is not there.
  await apiCall(server, '/api/save/certificates', { method: 'POST', token, body: { name: 'Factory Licence' } });
  const certId = (await state()).certificates[0].id;
  await chooseFile(path.join(fixtures, 'ocr.png'));
  const png = await page.evaluate((i) => uploadAttachment('certificates', i), certId);
  assert.match(png.filename, /^\d+_ocr\.png$/);
  const missing = await page.evaluate(() => uploadAttachment('certificates', 999).then(() => 'ok', (e) => e.message));
  assert.equal(missing, 'Record not found');
});

test('files named beyond ASCII download under their own names', async () => {
  const saved = await apiCall(server, '/api/save/documents', { method: 'POST', token, body: { subject: 'Panchayat NOC' } });
  assert.equal(saved.status, 200, saved.text);
  const id = (await state()).documents[0].id;
  const dir = tempDir('qmk-e2e-names-');
  for (const name of ['ग्राम पंचायत अनापत्ति प्रमाण पत्र.docx', 'Café bill.csv']) {
    fs.writeFileSync(path.join(dir, name), 'stand-in contents');
    await chooseFile(path.join(dir, name));
    const stored = (await page.evaluate((i) => uploadAttachment('documents', i), id)).filename;
    assert.ok(stored.endsWith('_' + name), stored);
    const url = '/api/attachment/' + encodeURIComponent(stored);

    // Through the interface, which names the file from the reply's header.
    const download = page.waitForEvent('download');
    assert.equal(await page.evaluate((u) => openSecure(u), url), true);
    assert.equal((await download).suggestedFilename(), stored);

    // Straight from the server, as the browser itself reads the header.
    const tab = await b.context.newPage();
    await tab.setExtraHTTPHeaders({ Authorization: 'Bearer ' + token });
    const direct = tab.waitForEvent('download');
    await tab.goto(server.url + url).catch(() => {});
    assert.equal((await direct).suggestedFilename(), stored);
    await tab.close();
  }
});

test('an export downloads as a CSV file a spreadsheet opens', async () => {
  await apiCall(server, '/api/save/work-locations', { method: 'POST', token, body: { code: 'PUN01', name: 'Pune Plant' } });
  const download = page.waitForEvent('download');
  assert.equal(await page.evaluate(() => downloadExport('work-locations')), true);
  const file = await download;
  const today = await page.evaluate(() => today());
  assert.equal(file.suggestedFilename(), `work-locations_${today}.csv`);
  const bytes = fs.readFileSync(await file.path());
  assert.equal(bytes.toString('utf8'),
    '\uFEFFCode,Location / Unit,Type,Zone,State,District,Manager,Phone,Status\nPUN01,Pune Plant,Project Site,,,,,,Active\n');

  assert.equal(await page.evaluate(() => downloadExport('Payroll')), false);
  await expectToast(page, 'Export failed', 'error');
});

test('a delete asks first, then removes the record and says so', async () => {
  await apiCall(server, '/api/save/dispatches', { method: 'POST', token, body: { itemName: 'Cement' } });
  const id = (await state()).dispatches[0].id;
  page.once('dialog', (d) => d.dismiss());
  assert.equal(await page.evaluate((i) => del('dispatches', i), id), false);
  assert.equal((await state()).dispatches.length, 1);

  page.once('dialog', (d) => d.accept());
  assert.equal(await page.evaluate((i) => del('dispatches', i), id), true);
  await expectToast(page, 'Record deleted');
  assert.equal((await state()).dispatches.length, 0);

  page.once('dialog', (d) => d.accept());
  assert.equal(await page.evaluate((i) => del('dispatches', i), id), false);
  await expectToast(page, 'Record not found', 'error');
});
