import { groupByDay } from '../frame/paging';
import { whereText } from '../frame/places';
import { tourSampleRows, tourSteps } from './steps';

it('has six steps on their anchors', () => {
  expect(tourSteps.map((step) => step.anchor)).toEqual(['search', 'recent', 'open', 'nav-todo', 'nav-cleanup', 'nav-activity']);
});

it('sample rows read like real recent downloads: an hour and a day old, in School Files', () => {
  const loaded = new Date((tourSampleRows[0].downloadedAt! + 3600) * 1000);
  const groups = groupByDay(tourSampleRows, (row) => row.downloadedAt ?? row.modified, loaded);
  const firstTitle = loaded.getHours() === 0 ? 'Yesterday' : 'Today';
  expect(groups[0].title).toBe(firstTitle);
  expect(groups.flatMap((group) => group.items.map((row) => row.name))).toEqual(['Grade 7 Quiz 2.docx', 'DepEd Order 2026-014.pdf']);
  expect(tourSampleRows.map((row) => whereText(row.parent, []))).toEqual([
    'in School Files > Word > October 2026',
    'in School Files > PDF > October 2026',
  ]);
});
