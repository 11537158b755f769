// Two people at one record: each edits it in a dialog of their own. The
// second to save learns who changed it first and may read it again; an edit
// of a record the other deleted meanwhile comes back as a new record with a
// toast that says who deleted it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ADMIN, ROLE_PASSWORD, apiSave, clearToast, enterSignedIn, expectToast, loginToken, openBrowser, openDialog,
  seededServer
} from './helpers.mjs';

const SECOND = { username: 'admin2', fullName: 'Second Admin', role: 'Admin' };

async function twoUsers(t) {
  const server = await seededServer({
    users: [SECOND],
    seedKey: 'one employee',
    seed: async (s) => {
      const token = await loginToken(s);
      await apiSave(s, token, 'work-locations', { code: 'ALM', name: 'Alpha Mill', type: 'Rice Mill Unit', active: true });
      await apiSave(s, token, 'employees', { name: 'Arjun Mehta', workLocationId: 1, status: 'Active' });
    }
  });
  t.after(() => server.stop());
  const pages = [];
  for (const [username, password] of [[ADMIN.username, ADMIN.password], [SECOND.username, ROLE_PASSWORD]]) {
    const b = await openBrowser();
    t.after(() => b.close());
    await enterSignedIn(b.page, server, username, password);
    await b.page.evaluate(() => go('employees'));
    pages.push(b.page);
  }
  return { server, asha: pages[0], second: pages[1] };
}

const editArjun = (page) => openDialog(page, '[data-act="empEdit"][data-id="1"]');
const contentHas = (text) => document.getElementById('content').textContent.includes(text);

test('a save over another user\'s newer save is refused, saying who and when, and the page reloads the record', async (t) => {
  const { asha, second } = await twoUsers(t);
  await editArjun(asha);
  await editArjun(second);

  await second.fill('#empDesignation', 'Mill Supervisor');
  await clearToast(second);
  await second.click('[data-act="empSave"]');
  await expectToast(second, 'Record saved successfully');

  await asha.fill('#empPhone', '98450 11111');
  const asked = new Promise((resolve) => asha.once('dialog', (d) => { resolve(d.message()); d.accept(); }));
  await asha.click('[data-act="empSave"]');
  const question = await asked;
  assert.match(question, /^Second Admin changed this record on \d\d\/\d\d\/\d{4} at \d\d:\d\d, after you opened it\./);
  assert.match(question, /Reload the record now\?$/);
  // Reloaded: the dialog is gone and the page shows the other user's change,
  // and nothing of the refused edit was stored.
  await asha.waitForFunction(() => document.querySelectorAll('.modal-layer').length === 0);
  await asha.waitForFunction(contentHas, 'Mill Supervisor');
  assert.ok(!(await asha.evaluate(contentHas, '98450 11111')));

  // Opened again, the record is the newer copy and saves.
  await editArjun(asha);
  assert.equal(await asha.inputValue('#empDesignation'), 'Mill Supervisor');
  await asha.fill('#empPhone', '98450 11111');
  await clearToast(asha);
  await asha.click('[data-act="empSave"]');
  await expectToast(asha, 'Record saved successfully');
  await asha.waitForFunction(contentHas, '98450 11111');
});

test('an edit of a record another user deleted is saved as a new record, and the toast says who deleted it', async (t) => {
  const { asha, second } = await twoUsers(t);
  await editArjun(asha);

  second.once('dialog', (d) => d.accept());
  await clearToast(second);
  await second.click('[data-act="empDelete"][data-id="1"]');
  await expectToast(second, 'Record deleted');

  await asha.fill('#empDesignation', 'Mill Supervisor');
  await clearToast(asha);
  await asha.click('[data-act="empSave"]');
  await asha.waitForFunction(() => (window.__qmkToasts || []).some(([text]) => text.startsWith('Second Admin had deleted')));
  const shown = await asha.evaluate(() => window.__qmkToasts.map(([text]) => text));
  assert.ok(shown.some((text) => /^Second Admin had deleted this record on \d\d\/\d\d\/\d{4} at \d\d:\d\d; your edit was saved as a new record\.$/.test(text)), shown.join(' | '));
  await asha.waitForFunction(contentHas, 'Mill Supervisor');
  // A new record, under a new id.
  assert.equal(await asha.locator('[data-act="empEdit"][data-id="1"]').count(), 0);
  assert.equal(await asha.locator('[data-act="empEdit"][data-id="2"]').count(), 1);
});
