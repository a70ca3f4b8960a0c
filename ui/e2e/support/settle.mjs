// The page at rest: the entrance animations of views, dialogs, toasts and the action bar fade and
// slide their elements in, and anything measured or checked for contrast before they end sees
// blended colours and boxes on their way. Endless ones (spinners, placeholders' shimmer) are left.
export async function animationsDone(page) {
  await page.evaluate(async () => {
    const running = () =>
      document.getAnimations().filter((animation) => animation.playState === 'running' && animation.effect?.getComputedTiming().endTime !== Infinity);
    // An animation may start as another ends (a toast after a dialog closed): look again until none runs.
    for (let list = running(); list.length > 0; list = running())
      await Promise.all(list.map((animation) => animation.finished.catch(() => undefined)));
  });
}
