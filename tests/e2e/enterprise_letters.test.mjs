// The letter registers: the save that numbers a letter and then attaches
// its file, the two-step save finding the right new letter, the inward
// edit keeping the letter date, a failed upload not creating a second
// letter, and Letter Search over both directions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROLE_PASSWORD, apiCall, browserDate, clearToast, expectToast, loginToken, repoRoot, screenshot, tempDir, localDate } from './helpers.mjs';
import {
  buttonTexts, dialogButton, dialogCount, dialogTitle, enterpriseServer, enterpriseState, goTo, openAs, rowButton,
  tableRows
} from './enterprise_support.mjs';

const LETTER_PDF = path.join(repoRoot, 'tests/fixtures/readers/letter.pdf');
const MANAGER = { username: 'neha', fullName: 'Neha Kapoor', role: 'Management' };

async function addLetter(page, direction, fields, file) {
  await page.click(`#content button:text-is("+ Add ${direction} Letter")`);
  for (const [id, value] of Object.entries(fields)) {
    if (await page.$eval('#' + id, (e) => e.tagName === 'SELECT')) await page.selectOption('#' + id, value);
    else await page.fill('#' + id, value);
  }
  if (file) await page.setInputFiles('#entLtFile', file);
  await clearToast(page);
  await dialogButton(page, 'Save Letter');
}

test('a new outward letter is numbered by the server and then gets its file', async (t) => {
  const server = await enterpriseServer(t);
  const token = await loginToken(server);
  const { page, b } = await openAs(t, server);
  await goTo(page, 'outwardletters');
  await page.click('#content button:text-is("+ Add Outward Letter")');
  assert.equal(await dialogTitle(page), 'Add Outward Letter');
  assert.deepEqual(await page.evaluate(() => [val('entLtDate'), val('entLtPriority'), val('entLtStatus'), val('entLtMode'),
    document.getElementById('entLtNumber').placeholder, !!document.getElementById('entLtTime')]),
  [browserDate(), 'Normal', 'Open', 'By Hand', 'Auto-generated if blank', false]);
  await dialogButton(page, 'Cancel');

  await addLetter(page, 'Outward', {
    entLtReceiver: 'The Commissioner', entLtReceiverOrg: 'Pune Municipal Corporation', entLtDepartment: 'Licensing',
    entLtSubject: 'Renewal of trade licence', entLtPrepared: 'Asha Menon', entLtMode: 'Speed Post'
  }, LETTER_PDF);
  await expectToast(page, 'Letter saved', 'success');
  const st = await enterpriseState(server, token);
  assert.equal(st.letters.length, 1);
  const l = st.letters[0];
  assert.match(l.letterNumber, /^OUT\/\d{4}\/00001$/);
  assert.deepEqual([l.direction, l.receiverName, l.preparedBy, l.dispatchMode, l.letterDate, l.originalName],
    ['Outward', 'The Commissioner', 'Asha Menon', 'Speed Post', browserDate(), 'letter.pdf']);
  assert.ok(l.attachment);
  const rows = await tableRows(page);
  assert.deepEqual(rows[0].slice(0, 7), [l.letterNumber, rows[0][1], 'The Commissioner\nLicensing', 'Renewal of trade licence',
    'Normal', 'Asha Menon', 'Open']);
  assert.deepEqual(rows[0][7].split('\n'), ['PDF', 'Preview', 'Edit', 'Delete']);
  assert.deepEqual(b.errors, []);
  await screenshot(page, 'enterprise-outward-letters');
});

test('inward letters: the file goes to the newest of two with one subject; an edit keeps the letter date', async (t) => {
  const server = await enterpriseServer(t);
  const token = await loginToken(server);
  const { page } = await openAs(t, server);
  await goTo(page, 'inwardletters');
  await addLetter(page, 'Inward', { entLtSender: 'R. Iyer', entLtSubject: 'Tender query', entLtDate: '2025-06-02' });
  await expectToast(page, 'Letter saved', 'success');
  await addLetter(page, 'Inward', { entLtSender: 'S. Nair', entLtSubject: 'Tender query', entLtAssigned: 'Kiran' }, LETTER_PDF);
  await expectToast(page, 'Letter saved', 'success');
  let letters = (await enterpriseState(server, token)).letters;
  assert.deepEqual(letters.map((x) => [x.senderName, !!x.attachment]), [['S. Nair', true], ['R. Iyer', false]]);
  const first = letters[1];
  assert.deepEqual([first.letterDate, first.receivedDate], ['2025-06-02', '2025-06-02']);

  await rowButton(page, 'R. Iyer', 'Edit');
  assert.equal(await dialogTitle(page), 'Edit Inward Letter');
  assert.equal(await page.inputValue('#entLtDate'), '2025-06-02');
  await page.fill('#entLtDate', '2025-06-05');
  await page.fill('#entLtTime', '11:30');
  await clearToast(page);
  await dialogButton(page, 'Save Letter');
  await expectToast(page, 'Letter saved', 'success');
  letters = (await enterpriseState(server, token)).letters;
  const edited = letters.find((x) => x.id === first.id);
  assert.deepEqual([edited.letterNumber, edited.letterDate, edited.receivedDate, edited.receivedTime],
    [first.letterNumber, '2025-06-02', '2025-06-05', '11:30']);
  assert.equal(letters.length, 2);
  assert.equal((await tableRows(page)).find((r) => r[2].startsWith('R. Iyer'))[1], '05 Jun 2025');
});

test('a failed upload after the save leaves one letter, and saving again edits it', async (t) => {
  const server = await enterpriseServer(t);
  const token = await loginToken(server);
  const { page } = await openAs(t, server);
  const bad = path.join(tempDir('qmk-e2e-letter-'), 'scan.exe');
  fs.writeFileSync(bad, 'MZ not a letter');
  await goTo(page, 'outwardletters');
  // A blank subject is refused before anything is sent, so no number is used up.
  await addLetter(page, 'Outward', { entLtReceiver: 'Bank Manager', entLtSubject: '   ' });
  await expectToast(page, 'Subject is required', 'error');
  assert.equal(await dialogCount(page), 1);
  assert.equal(((await enterpriseState(server, token)).letters || []).length, 0);
  await dialogButton(page, 'Cancel');
  await addLetter(page, 'Outward', { entLtReceiver: 'Bank Manager', entLtSubject: 'Account closure' }, bad);
  await expectToast(page, 'unsupported file type: .exe', 'error');
  assert.equal(await dialogCount(page), 1);
  await page.setInputFiles('#entLtFile', LETTER_PDF);
  await clearToast(page);
  await dialogButton(page, 'Save Letter');
  await expectToast(page, 'Letter saved', 'success');
  const letters = (await enterpriseState(server, token)).letters;
  assert.equal(letters.length, 1);
  assert.match(letters[0].letterNumber, /\/00001$/);
  assert.equal(letters[0].originalName, 'letter.pdf');
});

test('Letter Search finds both directions and a lower-case direction that no register lists', async (t) => {
  const server = await enterpriseServer(t, {
    users: [MANAGER],
    enterprise: (s) => {
      s.letters = [
        { id: 3, direction: 'inward', letterNumber: 'IN/2025/00009', subject: 'Water board notice', letterDate: '', receivedDate: '2025-05-20',
          department: '', status: 'Open', ocrText: 'meter reading overdue' },
        { id: 2, direction: 'Outward', letterNumber: 'OUT/2025/00004', subject: 'Quotation for steel', letterDate: '2025-05-18',
          department: 'Purchase', status: 'Dispatched', receiverOrg: 'Kaveri <Steels>' },
        { id: 1, direction: 'Inward', letterNumber: 'IN/2025/00008', subject: 'GST notice', letterDate: '2025-05-01',
          receivedDate: '2025-05-03', senderOrg: 'GST Office', status: 'Pending', priority: 'Urgent' }
      ];
      s.seq = { ...(s.seq || {}), letter: 3 };
    }
  });
  const { page } = await openAs(t, server, MANAGER.username, ROLE_PASSWORD);
  await goTo(page, 'inwardletters');
  assert.deepEqual((await tableRows(page)).map((r) => r.slice(0, 5)),
    [['IN/2025/00008', '03 May 2025', 'GST Office', 'GST notice', 'Urgent']]);
  await goTo(page, 'outwardletters');
  assert.deepEqual((await tableRows(page)).map((r) => r[2]), ['Kaveri <Steels>\nPurchase']);
  // Management reads the register and is offered no change; asked all the
  // same, the server refuses.
  const buttons = await buttonTexts(page);
  for (const b of ['+ Add Outward Letter', 'Edit', 'Delete']) assert.ok(!buttons.includes(b), b);
  assert.ok(buttons.includes('Preview'));
  const refused = await apiCall(server, '/api/enterprise/delete/letter/2', {
    method: 'DELETE', token: await loginToken(server, MANAGER.username, ROLE_PASSWORD)
  });
  assert.deepEqual([refused.status, refused.json.error], [403, 'Your role does not allow this action']);

  await goTo(page, 'lettersearch');
  assert.deepEqual((await tableRows(page)).map((r) => r.slice(0, 6)), [
    ['inward', 'IN/2025/00009', '20 May 2025', '—', 'Water board notice', 'Open'],
    ['Outward', 'OUT/2025/00004', '18 May 2025', 'Purchase', 'Quotation for steel', 'Dispatched'],
    ['Inward', 'IN/2025/00008', '01 May 2025', '—', 'GST notice', 'Pending']
  ]);
  await page.type('#entLetterSearch', 'METER');
  assert.deepEqual((await tableRows(page)).map((r) => r[1]), ['IN/2025/00009']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'entLetterSearch');
  await page.fill('#entLetterSearch', '');
  await page.type('#entLetterSearch', '2025/0000');
  assert.equal((await tableRows(page)).length, 3);
  await page.type('#entLetterSearch', '4');
  assert.deepEqual((await tableRows(page)).map((r) => r[1]), ['OUT/2025/00004']);
  await rowButton(page, 'OUT/2025/00004', 'Open');
  // Shown to read, with nothing to save.
  assert.equal(await dialogTitle(page), 'Outward Letter');
  assert.equal(await page.inputValue('#entLtReceiverOrg'), 'Kaveri <Steels>');
  assert.equal(await page.locator('.modal-layer button:text-is("Save Letter")').count(), 0);
  await screenshot(page, 'enterprise-letter-search');
});
