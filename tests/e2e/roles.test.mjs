// Each role walks every page of its side bar over stores holding a record of
// every register: no page offers an action the server would refuse that
// role, and no page asks for a state the role may not read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ADMIN, ROLE_PASSWORD, ROLE_USERS, enterSignedIn, openBrowser, seededServer } from './helpers.mjs';
import { seedEveryRegister, withDocument } from './registers_seed.mjs';

const USERS = ROLE_USERS;

// The pages on which each role may change something ('*': every page); on
// any other page it opens, it is offered no button that changes records.
const WRITES = {
  'Super Admin': '*',
  'Admin': '*',
  'Accounts': ['gstcompanies', 'contractors', 'documentfiles', 'letters', 'certificates', 'gstreconcile', 'tds',
    'tdsreceivable', 'bankaudit', 'vault', 'automation', 'partymaster', 'purchaseinvoices', 'docmaster', 'docsearch',
    'docexpiry', 'doccategories', 'inwardletters', 'outwardletters', 'lettersearch', 'employeeexit'],
  'HR': ['employees', 'attendance', 'leaves', 'payroll', 'docmaster', 'docsearch', 'inwardletters', 'outwardletters',
    'lettersearch', 'employeeexit', 'worklocations'],
  'Store / Dispatch': ['dispatches'],
  'Management': []
};

// What a button that changes records says (searches, filters, exports,
// opening, printing and previews read only).
const CHANGES = /^(\+|Edit|Delete|Add|Verify|Manual Verify|Upload|New Version|Scan|Update \/ Renew|Renew|Import|Restore|Run|Detect|Map \/ Edit|Edit \/ Approve|Save|AI|Review|Start|Create|Mark|Generate)\b/;

test('every role is offered only what it may do, and asks only for what it may read', async (t) => {
  const server = await seededServer({ users: USERS, seed: seedEveryRegister, seedKey: 'every register', enterprise: withDocument });
  t.after(() => server.stop());
  const logins = [['Super Admin', ADMIN.username, ADMIN.password], ...USERS.map((u) => [u.role, u.username, ROLE_PASSWORD])];
  for (const [role, username, password] of logins) {
    const b = await openBrowser();
    const { page } = b;
    const refused = [];
    page.on('response', (r) => { if (r.status() === 403) refused.push(r.url()); });
    page.on('console', (m) => { if (m.type() === 'error') refused.push(m.text()); });
    await enterSignedIn(page, server, username, password);
    const pages = await page.$$eval('#sideNav [data-go]', (n) => n.map((x) => x.dataset.go));
    const offered = [], allowed = [];
    for (const key of pages) {
      await page.evaluate((k) => go(k), key);
      await page.waitForFunction((k) => state.page === k, key);
      const texts = await page.$$eval('#content button', (bs) => bs.filter((x) => x.offsetParent !== null)
        .map((x) => x.textContent.trim()));
      const mayChange = WRITES[role] === '*' || WRITES[role].includes(key);
      for (const text of texts) if (CHANGES.test(text)) (mayChange ? allowed : offered).push(`${key}: ${text}`);
    }
    assert.deepEqual(offered, [], `${role} is offered actions it may not take`);
    // The rows of the seeded registers draw their buttons for those who may use them.
    if (WRITES[role] === '*') {
      for (const b of ['tds: Edit', 'bankaudit: Verify', 'tdsreceivable: Map / Edit', 'docmaster: New Version',
        'docexpiry: Update / Renew', 'inwardletters: Delete', 'employeeexit: Edit', 'printers: Edit']) {
        assert.ok(allowed.includes(b), `${role}: ${b}`);
      }
    }
    assert.deepEqual(refused, [], `${role} asked for what it may not read`);
    assert.deepEqual(b.errors, []);
    await b.close();
  }
});
