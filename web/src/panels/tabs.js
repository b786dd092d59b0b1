// The side panel's tabs: the open one is the store's `tab`, so that a panel
// can load what it shows when it opens.

export function mountTabs({ store }) {
  const tabs = [...document.querySelectorAll('[role="tab"]')];
  for (const tab of tabs) tab.addEventListener('click', () => store.set({ tab: tab.dataset.tab }));
  store.subscribe(['tab'], ({ tab: open }) => {
    for (const tab of tabs) tab.setAttribute('aria-selected', String(tab.dataset.tab === open));
    for (const page of document.querySelectorAll('.tab-page')) page.hidden = page.dataset.page !== open;
  });
}
