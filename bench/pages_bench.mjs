// The HR pages over large stores, in chromium: the employee master with
// 20,000 employees at 200 locations and its search redraw, the payroll page
// with 20,000 records of one month, and attendance for 2,000 employees with
// a year of marks. Each figure is the drawing function's own work (the
// markup built from the state), printed beside the browser's parse and
// layout of that markup. Figures only; nothing here passes or fails.
//
//   QMK_BINARY=build-bench/quillmark node bench/pages_bench.mjs
import { editStore, openBrowser, setupCompany, startServer, tempDir } from '../tests/e2e/helpers.mjs';
import { measure } from './page_timing.mjs';
import { employees, locations, marks, payroll } from './page_stores.mjs';

const MONTH = '2025-05';

// A server over a store file written here, signed in through test mode.
async function serverWith(fill) {
  const dataDir = tempDir('qmk-bench-pages-');
  let server = await startServer({ dataDir });
  await setupCompany(server);
  await server.stop();
  editStore(dataDir, (s) => {
    fill(s);
    s.seq = { ...(s.seq || {}), employee: s.employees.length, 'work-location': s.workLocations.length,
      payroll: (s.payroll || []).length, attendance: (s.attendance || []).length };
  });
  server = await startServer({ dataDir, testMode: true });
  const b = await openBrowser({ width: 1366, height: 768 });
  await b.page.goto(server.url + '/');
  await b.page.waitForSelector('#sidebar', { timeout: 120000 });
  return { server, b };
}

const big = await serverWith((s) => {
  s.workLocations = locations(200);
  s.employees = employees(20000, 200);
  s.payroll = payroll(s.employees);
});
await measure(big.b.page, 'employees, 20,000 at 200 locations', "state.page = 'employees'; pageSearch = '';", '() => employeesPage()', 250);
await measure(big.b.page, 'employees, search redraw', "state.page = 'employees'; pageSearch = 'sharma';", '() => employeesPage()', 250);
await measure(big.b.page, 'payroll, 20,000 records of a month', `state.page = 'payroll'; pageSearch = ''; payrollView.month = '${MONTH}';`,
  '() => payrollPage()', 250);
await big.b.close();
await big.server.stop();

const year = await serverWith((s) => {
  s.workLocations = locations(20);
  s.employees = employees(2000, 20);
  s.attendance = marks(s.employees);
  console.log(`attendance store: ${s.attendance.length} marks`);
});
await measure(year.b.page, 'attendance, 2,000 staff, a year', `state.page = 'attendance'; attendanceView.month = '${MONTH}';`,
  '() => attendancePage()', 400);
await year.b.close();
await year.server.stop();
